// Which rows of a virtual grid of equal rows to render, following its scroll area. Renders again
// only when that range changes, and at once, so no step paints before its rows exist.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { rowsInView, type RowWindow } from "./gridLayout";

const sameWindow = (a: RowWindow, b: RowWindow) => a.first === b.first && a.last === b.last && a.top === b.top;

export function useRowWindow(scroller: () => HTMLElement | null, offset: number, rowHeight: number, rows: number, overscan: number, inset: number): RowWindow {
  const compute = useCallback((): RowWindow => {
    const area = scroller();
    return area ? rowsInView(area.scrollTop, area.clientHeight, offset, rowHeight, rows, overscan, inset) : { first: 0, last: -1, top: 0 };
  }, [scroller, offset, rowHeight, rows, overscan, inset]);
  const [view, setView] = useState<RowWindow>({ first: 0, last: -1, top: 0 });
  const shown = useRef(view);
  shown.current = view;

  useLayoutEffect(() => {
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
