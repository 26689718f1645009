// The application shell's keys and mouse buttons.
import { isDesktopShell } from "../platform/bridge";
import { isMacPlatform } from "../platform/host";
import { appWindow } from "../platform/window";
import { useNavStore } from "../nav/navStore";

const playerFillsWindow = () => {
  const root = document.documentElement.classList;
  return root.contains("player-open") && !root.contains("player-mini");
};

const editable = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.matches("input, textarea, select") || target.isContentEditable);

const overlayOpen = () => document.querySelector(".menu-layer, .dialog-layer") !== null;

async function toggleFullscreen() {
  await appWindow.setFullscreen(!(await appWindow.isFullscreen()));
}

export function onShellKey(event: KeyboardEvent) {
  if (playerFillsWindow()) return;
  const nav = useNavStore.getState();
  const command = event.ctrlKey || event.metaKey;
  if (command && (event.key === "k" || event.key === "f")) {
    event.preventDefault();
    nav.navigate({ name: "search" });
  } else if ((event.altKey && event.key === "ArrowLeft") || (isMacPlatform && event.metaKey && event.key === "[")) {
    event.preventDefault();
    nav.back();
  } else if ((event.altKey && event.key === "ArrowRight") || (isMacPlatform && event.metaKey && event.key === "]")) {
    event.preventDefault();
    nav.forward();
  } else if (event.key === "F11") {
    event.preventDefault();
    void toggleFullscreen();
  } else if ((event.key === "Escape" || event.key === "Backspace") && !editable(event.target) && !overlayOpen()) {
    if (event.key === "Backspace") return nav.back();
    if (document.fullscreenElement) return; // the web view ends its own full screen
    if (!isDesktopShell) return nav.back();
    void appWindow.isFullscreen().then((full) => (full ? appWindow.setFullscreen(false) : nav.back()));
  } else if (command && event.key === ",") {
    event.preventDefault();
    nav.navigate({ name: "settings", mode: "app", tab: "general" });
  }
}

export function onShellMouseUp(event: MouseEvent) {
  if (playerFillsWindow()) return;
  if (event.button === 3) {
    event.preventDefault();
    useNavStore.getState().back();
  } else if (event.button === 4) {
    event.preventDefault();
    useNavStore.getState().forward();
  }
}

/** Installs the bindings; answers the function that removes them. */
export function installShellBindings(): () => void {
  window.addEventListener("keydown", onShellKey);
  window.addEventListener("mouseup", onShellMouseUp);
  return () => {
    window.removeEventListener("keydown", onShellKey);
    window.removeEventListener("mouseup", onShellMouseUp);
  };
}
