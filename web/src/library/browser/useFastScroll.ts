// Whether the grid's scroll area is flying past faster than anyone can look at posters.
import { useEffect, useState } from "react";

/** Pixels per millisecond above which rows pass by unseen: about four screens a second. */
const fastSpeed = 4;
/** A pause longer than this counts as this long, so one big step (a jump, a fling's start) is fast too. */
const longestStepMs = 100;
/** How long after the last fast step the scroll counts as settled. */
const settleMs = 150;

export function useFastScroll(scroller: () => HTMLElement | null): boolean {
  const [fast, setFast] = useState(false);
  useEffect(() => {
    const area = scroller();
    if (!area) return;
    let lastTop = area.scrollTop;
    let lastTime = performance.now();
    let settle: ReturnType<typeof setTimeout> | undefined;
    const onScroll = (event: Event) => {
      const top = area.scrollTop;
      const elapsed = Math.min(Math.max(event.timeStamp - lastTime, 1), longestStepMs);
      const speed = Math.abs(top - lastTop) / elapsed;
      lastTop = top;
      lastTime = event.timeStamp;
      clearTimeout(settle);
      if (speed > fastSpeed) {
        setFast(true);
        settle = setTimeout(() => setFast(false), settleMs);
      } else setFast(false);
    };
    area.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      clearTimeout(settle);
      area.removeEventListener("scroll", onScroll);
    };
  }, [scroller]);
  return fast;
}
