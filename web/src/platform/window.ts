import { bridge, isDesktopShell } from "./bridge";
import { invokeCommand, listenEvent } from "./commands";
import { isMacPlatform } from "./host";

const windowCall = <T = unknown>(command: string, args?: Record<string, unknown>) =>
  invokeCommand<T>(`plugin:window|${command}`, args);

/** Starts a window operation without waiting for it or reporting its failure. */
function fireAndForget(command: string): Promise<void> {
  if (isDesktopShell) windowCall(command).catch(() => {});
  return Promise.resolve();
}

export interface WindowSize {
  width: number;
  height: number;
}

/** Operations on the window that shows this page. */
export const appWindow = {
  async current(): Promise<{ label: string }> {
    return { label: bridge().label };
  },
  minimize: () => fireAndForget("minimize"),
  toggleMaximize: () => fireAndForget("toggle_maximize"),
  close: () => fireAndForget("close"),
  async isMaximized(): Promise<boolean> {
    return isDesktopShell ? Boolean(await windowCall("is_maximized")) : false;
  },
  async setFullscreen(value: boolean): Promise<void> {
    if (isDesktopShell) {
      await windowCall("set_fullscreen", { value });
      return;
    }
    try {
      if (value) await document.documentElement.requestFullscreen();
      else if (document.fullscreenElement) await document.exitFullscreen();
    } catch {
      // The browser may refuse outside a user gesture; nothing to report.
    }
  },
  async isFullscreen(): Promise<boolean> {
    if (isDesktopShell) return Boolean(await windowCall("is_fullscreen"));
    return document.fullscreenElement != null;
  },
  async show(): Promise<void> {
    if (!isDesktopShell) return;
    await windowCall("show");
    await windowCall("set_focus");
  },
  async setButtonsVisible(visible: boolean): Promise<void> {
    if (!isDesktopShell || !isMacPlatform) return;
    await invokeCommand("window_buttons", { visible }).catch(() => {});
  },
  onResized(handler: (size: WindowSize) => void): () => void {
    if (isDesktopShell) return listenEvent<WindowSize>("window-resized", handler);
    const listener = () => handler({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener("resize", listener);
    return () => window.removeEventListener("resize", listener);
  },
};
