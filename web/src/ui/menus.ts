import { create } from "zustand";

export interface MenuItem {
  label?: string;
  icon?: string;
  hint?: string;
  checked?: boolean;
  danger?: boolean;
  disabled?: boolean;
  divider?: boolean;
  heading?: string;
  submenu?: MenuItem[];
  onSelect?: () => void;
}

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface MenuRequest {
  items: MenuItem[];
  x: number;
  y: number;
  anchor?: Rect;
  align?: "start" | "end";
  minWidth?: number;
  onClose?: () => void;
}

interface MenuState {
  menu: MenuRequest | null;
  open(request: MenuRequest): void;
  close(): void;
}

export const useMenuStore = create<MenuState>()((set, get) => ({
  menu: null,
  open(request) {
    get().menu?.onClose?.();
    set({ menu: request });
  },
  close() {
    const menu = get().menu;
    set({ menu: null });
    menu?.onClose?.();
  },
}));

export interface MenuOptions {
  align?: "start" | "end";
  minWidth?: number;
  onClose?: () => void;
}

export function openMenu(items: MenuItem[], target: Element | { x: number; y: number }, options: MenuOptions = {}) {
  if ("getBoundingClientRect" in target) {
    const r = target.getBoundingClientRect();
    const anchor = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    useMenuStore.getState().open({
      items, x: options.align === "end" ? r.right : r.left, y: r.bottom + 6, anchor, minWidth: 220, ...options,
    });
  } else {
    useMenuStore.getState().open({ items, x: target.x, y: target.y, minWidth: 220, ...options });
  }
}

/** Where a panel of size w x h goes in a window of size W x H; level 0 is the menu itself. */
export function placeMenu(
  panel: { x: number; y: number; w: number; h: number; level: number; align?: "start" | "end"; anchor?: Rect; altX?: number },
  window: { width: number; height: number },
) {
  let left = panel.align === "end" && panel.level === 0 ? panel.x - panel.w : panel.x;
  let top = panel.y;
  if (left + panel.w > window.width - 8) {
    left = panel.level > 0 && panel.altX !== undefined ? panel.altX - panel.w : window.width - panel.w - 8;
  }
  if (left < 8) left = 8;
  if (top + panel.h > window.height - 8) {
    top = panel.level === 0 && panel.anchor
      ? Math.max(8, panel.anchor.top - panel.h - 6)
      : Math.max(8, window.height - panel.h - 8);
  }
  return { left, top };
}
