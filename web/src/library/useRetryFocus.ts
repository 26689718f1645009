// "Try again" in place of a list goes away while the list is asked for, and the focus it had
// would fall to the page's body: it goes to the list's first title once the list has come, or
// back to "Try again" when the list fails again.
import { useLayoutEffect, useRef, type RefObject } from "react";

const titles = ".card, .episode-row, .person-card";

// WebKit rings an element that a script focuses only when the element that had the focus was
// ringed; the control that had it here is gone, so the ring would never show. The ring follows
// the user's last input instead, as Chromium decides it: after a key, not after a pointer press.
let lastInputWasKey = false;
addEventListener("keydown", () => (lastInputWasKey = true), true);
addEventListener("pointerdown", () => (lastInputWasKey = false), true);

/** Focuses `element` where a control that went away stood, ringed if the user last used a key. */
export function focusInPlace(element: Element | null | undefined): void {
  // `focusVisible` is newer than TypeScript's DOM types.
  if (element instanceof HTMLElement) element.focus({ preventScroll: true, focusVisible: lastInputWasKey } as FocusOptions);
}

/** Whether the focus has fallen to the page's body (or nowhere), as it does when its control goes. */
export function focusFellToBody(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}

/** Focuses the "Try again" of the failure under `root`. */
export function focusRetry(root: ParentNode | null | undefined): void {
  focusInPlace(root?.querySelector(".empty-state button"));
}

/**
 * `shown`: whether the list is drawn; `failed`: whether its failure is. Wrap the list's retry with
 * the returned function; once the list is drawn after it, its first title under `root` takes the
 * focus, and when the list fails again, its "Try again" does (it went away while the list was
 * asked for), unless the user has put the focus somewhere meanwhile.
 */
export function useRetryFocus(root: RefObject<HTMLElement | null>, shown: boolean, failed: boolean): (retry: () => unknown) => () => void {
  const pending = useRef(false);
  useLayoutEffect(() => {
    if (!pending.current || !(shown || failed)) return;
    pending.current = false;
    if (!focusFellToBody()) return;
    if (shown) focusInPlace(root.current?.querySelector(titles));
    else focusRetry(root.current);
  }, [root, shown, failed]);
  return (retry) => () => {
    pending.current = true;
    retry();
  };
}
