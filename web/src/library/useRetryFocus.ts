// "Try again" in place of a list goes away while the list is asked for, and the focus it had
// would fall to the page's body: it goes to the list's first title once the list has come, or
// back to "Try again" when the list fails again.
import { useLayoutEffect, useRef, type RefObject } from "react";

const titles = ".card, .episode-row, .person-card";

/** Whether the focus has fallen to the page's body (or nowhere), as it does when its control goes. */
export function focusFellToBody(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}

/** Focuses the "Try again" of the failure under `root`. */
export function focusRetry(root: ParentNode | null | undefined): void {
  root?.querySelector<HTMLElement>(".empty-state button")?.focus({ preventScroll: true });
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
    if (shown) root.current?.querySelector<HTMLElement>(titles)?.focus({ preventScroll: true });
    else focusRetry(root.current);
  }, [root, shown, failed]);
  return (retry) => () => {
    pending.current = true;
    retry();
  };
}
