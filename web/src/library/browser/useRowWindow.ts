// Which rows of a virtual grid of equal rows to render, following its scroll area. Renders again
// only when that range changes: at once when a step brings rows into view that are not drawn, so
// no step paints before its rows exist; after the step's frame when only the overscan moves.
import { startTransition, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { rowsInView, type RowWindow } from "./gridLayout";

const sameWindow = (a: RowWindow, b: RowWindow) => a.first === b.first && a.last === b.last && a.top === b.top;

/**
 * `overscan` rows are drawn beyond each edge of the view once `withOverscan` is set; until then only
 * the rows in view are, so that they and their posters do not wait behind those beyond its edges.
 */
export function useRowWindow(
  scroller: () => HTMLElement | null,
  offset: number,
  rowHeight: number,
  rows: number,
  overscan: number,
  withOverscan: boolean,
  inset: number,
): RowWindow {
  const extra = withOverscan ? overscan : 0;
  const compute = useCallback((): RowWindow => {
    const area = scroller();
    return area ? rowsInView(area.scrollTop, area.clientHeight, offset, rowHeight, rows, extra, inset) : { first: 0, last: -1, top: 0 };
  }, [scroller, offset, rowHeight, rows, extra, inset]);
  const [view, setView] = useState<RowWindow>({ first: 0, last: -1, top: 0 });
  const shown = useRef(view);
  shown.current = view;
  /** The window on screen; `shown` runs ahead of it while a deferred render is pending. */
  const drawn = useRef(view);
  useLayoutEffect(() => {
    drawn.current = view;
  }, [view]);

  /** Whether every row in view is drawn already, so that a change adds only rows beyond its edges. */
  const viewDrawn = useCallback(
    (area: HTMLElement) => {
      const inView = rowsInView(area.scrollTop, area.clientHeight, offset, rowHeight, rows, 0, inset);
      return inView.first >= drawn.current.first && inView.last <= drawn.current.last;
    },
    [offset, rowHeight, rows, inset],
  );

  useLayoutEffect(() => {
    const next = compute();
    if (sameWindow(shown.current, next)) return;
    // The overscan coming in after the first view is drawn in pieces between frames.
    const area = scroller();
    if (area && viewDrawn(area)) startTransition(() => setView(next));
    else setView(next);
  }, [compute, scroller, viewDrawn]);

  useEffect(() => {
    const area = scroller();
    if (!area) return;
    const follow = (sync: boolean) => {
      const next = compute();
      if (sameWindow(shown.current, next)) return;
      shown.current = next;
      if (!sync) return setView(next);
      // Rows entering the overscan are drawn after the frame, in pieces, so that a slow scroll
      // does not render a row of cards inside the step that shows it.
      if (viewDrawn(area)) startTransition(() => setView(next));
      else flushSync(() => setView(next));
    };
    const onScroll = () => follow(true);
    const observer = new ResizeObserver(() => follow(false));
    observer.observe(area);
    area.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      observer.disconnect();
      area.removeEventListener("scroll", onScroll);
    };
  }, [scroller, compute, viewDrawn]);
  return view;
}
