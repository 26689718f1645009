// The full player's keyboard: which key does what. Pure, so the table can be read and tested
// apart from the handler that feeds it window key presses.
import type { PlayerState } from "../playerStore";

export interface KeyPress {
  key: string;
  shiftKey: boolean;
}

export interface KeyContext {
  player: PlayerState;
  seekStep: number;
  /** Asked only for Escape; a failed answer counts as not in full screen. */
  isFullscreen: () => Promise<boolean>;
  nextUpscalingTier: () => void;
  toggleEnhanceBypass: () => void;
}

export interface KeyCommand {
  run: () => void;
  flash?: string;
}

/** The subtitle after the selected one; after the last, or with none, "off"; from "off" the first. */
export function nextSubtitleKey(tracks: { key: string }[], current: string): string {
  if (!current) return tracks[0]?.key ?? "";
  const index = tracks.findIndex((track) => track.key === current);
  return index < 0 || index + 1 >= tracks.length ? "" : tracks[index + 1].key;
}

/** The command for a key press, or null when the player leaves the key to the page. */
export function playerKeyCommand({ key, shiftKey }: KeyPress, ctx: KeyContext): KeyCommand | null {
  const p = ctx.player;
  const seek = (seconds: number, flash: string): KeyCommand => ({ run: () => p.seekBy(seconds), flash });
  switch (key) {
    case " ":
    case "k":
    case "K":
      return { run: () => p.togglePause(), flash: p.paused ? "play" : "pause" };
    case "ArrowLeft":
      return seek(shiftKey ? -60 : -ctx.seekStep, "replay10");
    case "j":
    case "J":
      return seek(shiftKey ? -60 : -10, "replay10");
    case "ArrowRight":
      return seek(shiftKey ? 60 : ctx.seekStep, "forward10");
    case "l":
    case "L":
      return seek(shiftKey ? 60 : 10, "forward10");
    case "ArrowUp":
      return { run: () => p.setVolume(p.volume + 5) };
    case "ArrowDown":
      return { run: () => p.setVolume(p.volume - 5) };
    case "m":
    case "M":
      return { run: () => p.toggleMute() };
    case "f":
    case "F":
    case "F11":
      return { run: () => void p.toggleFullscreen() };
    case "n":
    case "N":
      return shiftKey && p.nextUp ? { run: () => void p.playNext() } : null;
    case "p":
    case "P":
      return shiftKey && p.prevUp ? { run: () => void p.playPrevious() } : null;
    case "u":
    case "U":
      return { run: ctx.nextUpscalingTier };
    case "b":
    case "B":
      return { run: ctx.toggleEnhanceBypass };
    case "c":
    case "C":
      return { run: () => void p.selectSubtitle(nextSubtitleKey(p.subTracks, p.subKey)) };
    case "Escape":
      return {
        run: () =>
          void ctx.isFullscreen().then(
            (full) => (full ? p.toggleFullscreen() : p.minimize()),
            () => p.minimize(),
          ),
      };
    case "Backspace":
      return { run: () => void p.minimize() };
    case "Home":
      return { run: () => p.seek(0) };
    default:
      if (/^[0-9]$/.test(key) && p.duration > 0) return { run: () => p.seek((Number(key) / 10) * p.duration) };
      return null;
  }
}
