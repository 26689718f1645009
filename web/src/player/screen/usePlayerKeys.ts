// Window key presses while the full player shows, through the key table.
import { useEffect } from "react";
import { appWindow } from "../../platform/window";
import { useSettingsStore } from "../../stores/settingsStore";
import { toast } from "../../ui/toasts";
import { usePlayerStore, type UpscalingTier } from "../playerStore";
import { scheduleUpscaling, tierAvailable, toggleEnhanceBypass } from "../upscaling";
import { tierOrder } from "../upscalingPlan";
import { playerKeyCommand } from "./keyTable";
import { upscalingStatus } from "./playbackLabels";

/** The next tier this computer can run, wrapping; a stored tier it cannot run gives the first. */
export function nextTier(current: string, usable: (tier: UpscalingTier) => boolean = tierAvailable): UpscalingTier {
  const tiers = tierOrder.filter(usable);
  return tiers[(tiers.indexOf(current as UpscalingTier) + 1) % tiers.length];
}

function nextUpscalingTier() {
  const tier = nextTier(useSettingsStore.getState().upscaling);
  useSettingsStore.getState().set("upscaling", tier);
  void scheduleUpscaling().then(() => {
    if (useSettingsStore.getState().upscaling !== tier) return;
    toast(`Upscaling: ${upscalingStatus({ ...usePlayerStore.getState().enhance, bypass: false }, tier)}`);
  });
}

const typingIn = (target: EventTarget | null) =>
  target instanceof HTMLTextAreaElement || (target instanceof HTMLInputElement && target.type !== "range") || (target instanceof HTMLElement && target.isContentEditable);

/** A dialog or menu over the player answers its own keys: Space on its button is not a pause. */
const overlayOpen = () => document.querySelector(".dialog-layer, .menu-layer") !== null;

/** Listens while the screen that calls it is shown. */
export function usePlayerKeys(onHandled: (flash?: string) => void) {
  const seekStep = useSettingsStore((s) => s.seekStep);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const player = usePlayerStore.getState();
      if (player.postPlay || typingIn(event.target) || overlayOpen()) return;
      const command = playerKeyCommand(event, {
        player,
        seekStep,
        isFullscreen: () => appWindow.isFullscreen(),
        nextUpscalingTier,
        toggleEnhanceBypass,
      });
      if (!command) return;
      event.preventDefault();
      event.stopPropagation();
      command.run();
      onHandled(command.flash);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [seekStep, onHandled]);
}
