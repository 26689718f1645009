// Whether a grid's first view is complete: its first rows drawn and each of their posters loaded
// or failed. What the grid does after that (the rows beyond the view's edges, the section's
// definitions, the letters) waits for it, so that it shares neither the server, nor the
// connections, nor the frames with the posters the user is waiting for.
import { startTransition, useCallback, useEffect, useState, type RefObject } from "react";

/** The longest that a poster which never answers holds the rest back, in milliseconds. */
const patience = 1500;

/**
 * `drawing` says that rows are coming (the first page has titles), `settled` that none will (no
 * titles, or the first page failed). The rows call `check` after they are drawn; it is none once
 * the view is complete.
 */
export function useFirstView(grid: RefObject<HTMLElement | null>, drawing: boolean, settled: boolean) {
  const [shown, setShown] = useState(false);
  const check = useCallback(() => {
    const element = grid.current;
    if (!element?.querySelector(".grid-row")) return;
    for (const image of element.getElementsByTagName("img")) if (!image.complete) return;
    // What follows renders in pieces between frames, so that the posters' first frames come first.
    startTransition(() => setShown(true));
  }, [grid]);

  useEffect(() => {
    if (shown) return;
    if (settled) return setShown(true);
    const element = grid.current;
    if (!drawing || !element) return;
    // Loads do not bubble; the grid hears its images' in the capture phase.
    element.addEventListener("load", check, true);
    element.addEventListener("error", check, true);
    const timer = setTimeout(() => setShown(true), patience);
    return () => {
      element.removeEventListener("load", check, true);
      element.removeEventListener("error", check, true);
      clearTimeout(timer);
    };
  }, [shown, drawing, settled, check, grid]);

  return { shown, check: shown ? undefined : check };
}
