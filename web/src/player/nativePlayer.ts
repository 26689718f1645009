// The page's only way to the native player commands and the "mpv" event (docs/bridge.md).
import { isDesktopShell } from "../platform/bridge";
import { invokeCommand, listenEvent } from "../platform/commands";
import type { Settings } from "../stores/settingsStore";

/** One libmpv event as the native side sends it. */
export interface PlayerEvent {
  type: string;
  name?: string;
  value?: unknown;
  reason?: string;
  error?: string | null;
  level?: string;
  prefix?: string;
  text?: string;
}

export interface VideoRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

let started: Promise<void> | null = null;
let software = false;

/** libmpv's software renderer draws the video (the start said so): it runs no upscaling. */
export const drawsInSoftware = () => software;

export const nativePlayer = {
  available: isDesktopShell,

  /** Starts the native player once per page life; a failed start is forgotten so the next play tries again. */
  init(settings: Pick<Settings, "hwdec" | "hdrPassthrough">): Promise<void> {
    if (!started) {
      const options = { hwdec: settings.hwdec ? "auto-safe" : "no", hdr: settings.hdrPassthrough, extra: [] };
      const attempt = invokeCommand<{ software?: unknown } | null>("player_init", { options }).then((answer) => {
        software = answer?.software === true;
      });
      started = attempt;
      attempt.catch(() => {
        if (started === attempt) started = null;
      });
    }
    return started;
  },

  /** Every argument is sent as text; numbers in their shortest decimal form (-1 as "-1"). */
  command(...args: (string | number)[]): Promise<unknown> {
    return invokeCommand("player_command", { args: args.map(String) });
  },

  set(name: string, value: unknown): Promise<unknown> {
    return invokeCommand("player_set", { name, value });
  },

  get<T = unknown>(name: string): Promise<T> {
    return invokeCommand<T>("player_get", { name });
  },

  show(visible: boolean): Promise<unknown> {
    return invokeCommand("player_show", { visible });
  },

  rect(rect: VideoRect | null): Promise<unknown> {
    return invokeCommand("player_rect", { rect });
  },

  async on(handler: (event: PlayerEvent) => void): Promise<() => void> {
    return listenEvent<PlayerEvent>("mpv", handler);
  },
};

/** For tests: forget the started player, as a page reload does. */
export function resetNativePlayerForTests(): void {
  started = null;
  software = false;
}
