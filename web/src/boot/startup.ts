// What the main page does as soon as its script runs, before anything is shown.
import { onArrowKey } from "../keys/arrowFocus";
import { isDesktopShell } from "../platform/bridge";
import { hostPlatform, isMacPlatform } from "../platform/host";
import { appWindow } from "../platform/window";

export function installPageBehaviours() {
  window.addEventListener("contextmenu", (event) => {
    const target = event.target as Element | null;
    if (!target?.closest?.("input, textarea, .selectable")) event.preventDefault();
  });
  window.addEventListener("keydown", onArrowKey);
  const root = document.documentElement;
  root.classList.add(`os-${hostPlatform}`);
  if (isMacPlatform && isDesktopShell) {
    const read = () => appWindow.isFullscreen().then((full) => root.classList.toggle("window-fullscreen", full), () => {});
    read();
    appWindow.onResized(read);
  }
}

/** Shows the window (created hidden) at the first animation frame or after 150 ms, once. */
let shown = false;

export function showWindowSoon() {
  const show = () => {
    if (shown) return;
    shown = true;
    appWindow.show().catch(() => {});
  };
  requestAnimationFrame(show);
  setTimeout(show, 150);
}
