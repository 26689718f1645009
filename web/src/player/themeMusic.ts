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

/**
 * Lets go of a song: the element drops its source (and the media it holds), and the object
 * address made for a fetched song is revoked, else its bytes stay until the page reloads.
 */
function release(element: HTMLAudioElement): void {
  element.pause();
  const source = element.src;
  element.removeAttribute("src");
  element.load();
  if (source.startsWith("blob:")) URL.revokeObjectURL(source);
}

function stopNow(): void {
  if (fade !== null) clearInterval(fade);
  fade = null;
  if (audio) release(audio);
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
  // A song asked to stop before it played stays silent: its fade-out is not replaced by a fade-in.
  const wanted = () => audio === element && playingPath === path;
  element.addEventListener("playing", () => {
    if (wanted()) fadeThemeTo(themeGain(settings().themeVolume, settings().volume));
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
      if (wanted()) play(URL.createObjectURL(song));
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
    release(element);
    if (audio === element) audio = null;
  });
}

/** The theme in hand: its path ("" once stopped), how far it has played (s), and its volume (0..1). */
export function themeMusicNow(): { path: string; position: number; paused: boolean; volume: number } {
  return { path: playingPath, position: audio?.currentTime ?? 0, paused: audio?.paused ?? true, volume: audio?.volume ?? 0 };
}
