// "Try again" in place of a list goes away with its sentence once the list has come, and the
// focus it had would fall to the page's body: it goes to the list's first title instead.
import { useLayoutEffect, useRef, type RefObject } from "react";

const titles = ".card, .episode-row, .person-card";

/** Whether the focus has fallen to the page's body (or nowhere), as it does when its control goes. */
export function focusFellToBody(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}

/**
 * `shown`: whether the list is drawn. Wrap the list's retry with the returned function; once the
 * list is drawn after it, its first title under `root` takes the focus, unless the user has put
 * the focus somewhere meanwhile.
 */
export function useRetryFocus(root: RefObject<HTMLElement | null>, shown: boolean): (retry: () => unknown) => () => void {
  const pending = useRef(false);
  useLayoutEffect(() => {
    if (!pending.current || !shown) return;
    pending.current = false;
    if (focusFellToBody()) root.current?.querySelector<HTMLElement>(titles)?.focus({ preventScroll: true });
  }, [root, shown]);
  return (retry) => () => {
    pending.current = true;
    retry();
  };
}
