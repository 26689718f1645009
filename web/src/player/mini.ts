// The main page's side of the mini player: showing and hiding it, and the "mini:state" /
// "mini:action" protocol with the mini page.
import type { StoreApi } from "zustand";
import { isDesktopShell } from "../platform/bridge";
import { invokeCommand, listenEvent } from "../platform/commands";
import { hostPlatform } from "../platform/host";
import type { PlayerState } from "./playerState";

/** The native mini window is used inside the desktop shell; Linux takes the Windows branch here. */
export const nativeMini = isDesktopShell && hostPlatform !== "macos";

export const miniCornerKey = "lumaret.miniCorner";
export const miniCorners = ["tl", "tr", "bl", "br"] as const;

export function storedCorner(): string {
  try {
    const value = localStorage.getItem(miniCornerKey);
    return value && (miniCorners as readonly string[]).includes(value) ? value : "br";
  } catch {
    return "br";
  }
}

export function showMiniWindow(): Promise<unknown> {
  return invokeCommand("mini_show", { corner: storedCorner() });
}

export async function hideMiniWindow(): Promise<void> {
  await invokeCommand("mini_hide").catch(() => {});
}

export interface MiniStatePayload {
  title: string;
  subtitle: string;
  paused: boolean;
  ended: boolean;
  position: number;
  duration: number;
  loading: boolean;
  buffering: boolean;
  error: boolean;
}

export type MiniActionType = "ready" | "toggle" | "back" | "forward" | "expand" | "close";

export function miniStateOf(state: PlayerState): MiniStatePayload {
  const item = state.item;
  const episode = item?.type === "episode";
  return {
    title: !item ? "" : episode ? item.grandparentTitle : item.title,
    subtitle: episode ? `S${item.parentIndex} · E${item.index} · ${item.title}` : "",
    paused: state.paused,
    ended: state.ended,
    position: state.position,
    duration: state.duration,
    loading: !state.firstFrame && !state.error,
    buffering: state.buffering,
    error: state.error !== "",
  };
}

const emitToMini = (payload: MiniStatePayload) =>
  invokeCommand("plugin:event|emit_to", { target: "mini", event: "mini:state", payload }).catch(() => {});

/** Keeps the mini page in step while minimized (position at most every 250 ms) and runs its actions. */
export function connectMiniWindow(store: StoreApi<PlayerState>, enabled = nativeMini): void {
  if (!enabled) return;
  let lastSend = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const send = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    lastSend = Date.now();
    const state = store.getState();
    if (state.open) void emitToMini(miniStateOf(state));
  };
  store.subscribe((state, previous) => {
    if (!state.open || !state.mini) return;
    const now = miniStateOf(state);
    const before = miniStateOf(previous);
    const changed = (Object.keys(now) as (keyof MiniStatePayload)[]).some((key) => key !== "position" && now[key] !== before[key]);
    if (changed || state.mini !== previous.mini) {
      send();
    } else if (timer === null) {
      timer = setTimeout(send, Math.max(0, 250 - (Date.now() - lastSend)));
    }
  });
  listenEvent<{ type?: unknown }>("mini:action", (payload) => {
    const state = store.getState();
    const type = payload?.type;
    if (type === "ready") return send();
    if (!state.open) return;
    if (type === "toggle") state.togglePause();
    else if (type === "back") state.seekBy(-10);
    else if (type === "forward") state.seekBy(10);
    else if (type === "expand") void state.expand();
    else if (type === "close") void state.close();
  });
}
