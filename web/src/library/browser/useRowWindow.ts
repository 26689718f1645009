// Which rows of a virtual grid of equal rows to render, following its scroll area. Renders again
// only when that range changes, and at once, so no step paints before its rows exist.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { rowsInView, type RowWindow } from "./gridLayout";

const sameWindow = (a: RowWindow, b: RowWindow) => a.first === b.first && a.last === b.last && a.top === b.top;

export function useRowWindow(scroller: () => HTMLElement | null, offset: number, rowHeight: number, rows: number, overscan: number, inset: number): RowWindow {
  const compute = useCallback(
    (extra = overscan): RowWindow => {
      const area = scroller();
      return area ? rowsInView(area.scrollTop, area.clientHeight, offset, rowHeight, rows, extra, inset) : { first: 0, last: -1, top: 0 };
    },
    [scroller, offset, rowHeight, rows, overscan, inset],
  );
  const [view, setView] = useState<RowWindow>({ first: 0, last: -1, top: 0 });
  const shown = useRef(view);
  shown.current = view;

  useLayoutEffect(() => {
    // When nothing is drawn yet, the rows in view come first and the overscan a frame later, so
    // that the rows on screen and their posters do not wait behind those beyond its edges.
    if (shown.current.last < 0) {
      const inView = compute(0);
      if (inView.last >= 0) {
        setView(inView);
        const frame = requestAnimationFrame(() => {
          if (sameWindow(shown.current, inView)) setView(compute());
        });
        return () => cancelAnimationFrame(frame);
      }
    }
    const next = compute();
    if (!sameWindow(shown.current, next)) setView(next);
  }, [compute]);

  useEffect(() => {
    const area = scroller();
    if (!area) return;
    const follow = (sync: boolean) => {
      const next = compute();
      if (sameWindow(shown.current, next)) return;
      shown.current = next;
      if (sync) flushSync(() => setView(next));
      else setView(next);
    };
    const onScroll = () => follow(true);
    const observer = new ResizeObserver(() => follow(false));
    observer.observe(area);
    area.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      observer.disconnect();
      area.removeEventListener("scroll", onScroll);
    };
  }, [scroller, compute]);
  return view;
}
