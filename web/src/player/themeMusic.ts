// A title's theme song, quietly, through the page's own audio element (not mpv).
import { useAccountStore } from "../account/accountStore";
import { isDesktopShell } from "../platform/bridge";
import { settings } from "../stores/settingsStore";

let audio: HTMLAudioElement | null = null;
let playingPath = "";
let fade: ReturnType<typeof setInterval> | null = null;

export function themeGain(themeVolume: number, volume: number): number {
  return Math.pow(themeVolume / 100, 2) * Math.pow(Math.min(100, volume) / 100, 2);
}

export function fadeThemeTo(target: number, then?: () => void): void {
  if (fade !== null) clearInterval(fade);
  const element = audio;
  fade = setInterval(() => {
    if (!element) return;
    const step = Math.max(0.002, target / 25, element.volume / 25);
    if (Math.abs(element.volume - target) <= step) {
      element.volume = target;
      if (fade !== null) clearInterval(fade);
      fade = null;
      then?.();
      return;
    }
    element.volume += element.volume < target ? step : -step;
  }, 40);
}

function stopNow(): void {
  if (fade !== null) clearInterval(fade);
  fade = null;
  audio?.pause();
  if (audio?.src.startsWith("blob:")) URL.revokeObjectURL(audio.src);
  audio = null;
}

export function startThemeMusic(path: string): void {
  const now = settings();
  const server = useAccountStore.getState().server;
  const root = document.documentElement.classList;
  if (!now.themeMusic || !path || !server || root.contains("player-open") || root.contains("player-mini")) return;
  if (path === playingPath && audio && !audio.paused) return;
  stopNow();
  playingPath = path;
  const element = new Audio();
  element.volume = 0;
  element.loop = false;
  audio = element;
  element.addEventListener("playing", () => {
    if (audio === element) fadeThemeTo(themeGain(settings().themeVolume, settings().volume));
  }, { once: true });
  const play = (source: string) => {
    element.src = source;
    element.play().catch(() => {});
  };
  // In the desktop program the song comes through the native HTTP client, the token in a header:
  // an address with the token would be kept by the web view. A song that cannot be had stays quiet.
  if (!isDesktopShell) return play(server.signed(path));
  server.file(path).then(
    (song) => {
      if (audio === element) play(URL.createObjectURL(song));
    },
    () => {},
  );
}

export function stopThemeMusic(immediate = false): void {
  playingPath = "";
  if (!audio) return;
  if (immediate) return stopNow();
  const element = audio;
  fadeThemeTo(0, () => {
    element.pause();
    if (audio === element) audio = null;
  });
}

/** The theme in hand: its path ("" once stopped), how far it has played (s), and its volume (0..1). */
export function themeMusicNow(): { path: string; position: number; paused: boolean; volume: number } {
  return { path: playingPath, position: audio?.currentTime ?? 0, paused: audio?.paused ?? true, volume: audio?.volume ?? 0 };
}
