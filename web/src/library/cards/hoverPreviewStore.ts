// The hover preview's one item, and the one timer that all cards share.
import { create } from "zustand";
import type { LibraryItem } from "../../plex/items";

interface HoverPreviewState {
  item: LibraryItem | null;
  rect: DOMRect | null;
  anchor: Element | null;
  show(item: LibraryItem, anchor: Element): void;
  hide(): void;
}

export const useHoverPreviewStore = create<HoverPreviewState>()((set, get) => ({
  item: null,
  rect: null,
  anchor: null,
  show: (item, anchor) => set({ item, anchor, rect: anchor.getBoundingClientRect() }),
  hide: () => {
    if (get().item) set({ item: null, rect: null, anchor: null });
  },
}));

export const hoverDelay = 650;
let pending: ReturnType<typeof setTimeout> | undefined;

export function cancelHover(): void {
  clearTimeout(pending);
  pending = undefined;
}

/** Pointer handling of a card: the preview opens after the pointer rests on it for 650 ms. */
export function hoverHandlers(item: LibraryItem) {
  return {
    onPointerEnter(event: React.PointerEvent<HTMLElement>) {
      if (event.pointerType !== "mouse") return;
      const card = event.currentTarget;
      cancelHover();
      pending = setTimeout(() => {
        if (card.matches(":hover") && !document.querySelector(".menu-layer")) useHoverPreviewStore.getState().show(item, card);
      }, hoverDelay);
    },
    onPointerLeave() {
      cancelHover();
      useHoverPreviewStore.getState().hide();
    },
    onPointerDown() {
      cancelHover();
      useHoverPreviewStore.getState().hide();
    },
  };
}

/** Where the preview goes beside a card: right when it fits, else left; kept inside the window. */
export function placePreview(rect: { left: number; right: number; top: number; height: number }, w: number, h: number, win: { width: number; height: number }) {
  const right = rect.right + 14 + w < win.width - 12;
  return {
    left: right ? rect.right + 14 : rect.left - 14 - w,
    top: Math.min(Math.max(76, rect.top + rect.height / 2 - h / 2), win.height - h - 12),
    side: right ? "right" : "left",
  };
}
