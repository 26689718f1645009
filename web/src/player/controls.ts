// The small player actions the screens call.
import type { LibraryMedia } from "../plex/items";
import { appWindow } from "../platform/window";
import { useSettingsStore } from "../stores/settingsStore";
import { hideMiniWindow, nativeMini, showMiniWindow } from "./mini";
import { nativePlayer } from "./nativePlayer";
import { player, setPlayer } from "./playerState";
import { dismissPostPlay } from "./reports";
import { session } from "./session";
import { uiToMpvVolume } from "./volume";

const ignore = () => {};
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export function togglePause(): void {
  if (player().ended) {
    seek(0);
    setPlayer({ ended: false });
  }
  nativePlayer.command("cycle", "pause").catch(ignore);
}

export function seek(seconds: number): void {
  const state = player();
  const end = (state.duration || seconds) - 0.5;
  const target = Math.max(0, Math.min(seconds, end));
  setPlayer({ position: target, ended: false, lastSeek: Date.now() });
  if (state.postPlay) dismissPostPlay();
  nativePlayer.command("seek", target.toFixed(3), "absolute+exact").catch(ignore);
}

export function setVolume(value: number): void {
  const v = Math.min(150, Math.max(0, Math.round(value)));
  setPlayer({ volume: v });
  useSettingsStore.getState().set("volume", Math.min(100, v));
  nativePlayer.set("volume", uiToMpvVolume(v)).catch(ignore);
  if (player().muted && v > 0) nativePlayer.set("mute", false).catch(ignore);
}

export const toggleMute = () => void nativePlayer.command("cycle", "mute").catch(ignore);
export const setSpeed = (value: number) => void nativePlayer.set("speed", value).catch(ignore);
export const setSubDelay = (value: number) => void nativePlayer.set("sub-delay", value).catch(ignore);
export const setAudioDelay = (value: number) => void nativePlayer.set("audio-delay", value).catch(ignore);

export async function minimize(): Promise<void> {
  const state = player();
  if (!state.open || state.mini) return;
  if (state.postPlay) dismissPostPlay();
  setPlayer({ mini: true });
  if (!nativeMini) return;
  await nextFrame();
  await nextFrame();
  if (!player().open || !player().mini) return;
  await showMiniWindow().catch((error) => console.warn("[mini]", error));
}

export async function expand(): Promise<void> {
  if (!player().mini) return;
  if (nativeMini) await hideMiniWindow();
  setPlayer({ mini: false });
}

export async function toggleFullscreen(): Promise<void> {
  const now = await appWindow.isFullscreen().catch(() => false);
  await appWindow.setFullscreen(!now).catch(ignore);
  setPlayer({ fullscreen: !now });
}

/** The part holding a position (seconds), and the offset inside it in milliseconds. */
export function partAtOffset(media: LibraryMedia, seconds: number) {
  let before = 0;
  const at = seconds * 1000;
  for (const [i, part] of media.parts.entries()) {
    if (!part.duration || before + part.duration > at || i === media.parts.length - 1) {
      return { part, offsetMs: at - before };
    }
    before += part.duration;
  }
  return null;
}

export function previewAt(seconds: number): string {
  const state = player();
  const server = session.playbackServer;
  const media = state.item?.media[state.mediaIndex];
  if (!server || !media || state.delivery?.mode === "local") return "";
  const found = partAtOffset(media, seconds);
  if (!found || !found.part.indexes.split(",").includes("sd")) return "";
  const offset = Math.max(0, Math.floor(found.offsetMs / 5000) * 5000);
  return server.viewed(`/library/parts/${found.part.id}/indexes/sd/${offset}`);
}

