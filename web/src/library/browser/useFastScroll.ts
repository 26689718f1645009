// Whether the grid's scroll area is flying past faster than anyone can look at posters.
import { useEffect, useRef, useState } from "react";

/** Pixels per millisecond above which rows pass by unseen: about four screens a second. */
const fastSpeed = 4;
/** A pause longer than this counts as this long, so one big step (a jump, a fling's start) is fast too. */
const longestStepMs = 100;
/** The scroll has settled once this long has passed since its last fast step... */
const settleMs = 150;
/** ...and this many frames have gone by without a step; a slow, busy machine is not a settled scroll. */
const quietFrames = 2;

/**
 * Read while rendering: the step's own value, as the listener saw it before the virtual list
 * rendered the rows that step brought in (it listens in the capture phase, so it goes first).
 */
export function useFastScroll(scroller: () => HTMLElement | null): boolean {
  const fast = useRef(false);
  const [, redraw] = useState(false);
  useEffect(() => {
    const setFast = (value: boolean) => {
      fast.current = value;
      redraw(value);
    };
    const area = scroller();
    if (!area) return;
    let lastTop = area.scrollTop;
    let lastTime = performance.now();
    let lastFast = 0;
    let stepped = false;
    let quiet = 0;
    let frame = 0;
    const watch = () => {
      quiet = stepped ? 0 : quiet + 1;
      stepped = false;
      if (quiet >= quietFrames && performance.now() - lastFast >= settleMs) {
        frame = 0;
        setFast(false);
      } else frame = requestAnimationFrame(watch);
    };
    const onScroll = (event: Event) => {
      const top = area.scrollTop;
      const elapsed = Math.min(Math.max(event.timeStamp - lastTime, 1), longestStepMs);
      const speed = Math.abs(top - lastTop) / elapsed;
      lastTop = top;
      lastTime = event.timeStamp;
      stepped = true;
      if (speed > fastSpeed) {
        lastFast = performance.now();
        setFast(true);
        if (!frame) frame = requestAnimationFrame(watch);
      } else {
        cancelAnimationFrame(frame);
        frame = 0;
        setFast(false);
      }
    };
    area.addEventListener("scroll", onScroll, { capture: true, passive: true });
    return () => {
      cancelAnimationFrame(frame);
      area.removeEventListener("scroll", onScroll, { capture: true });
    };
  }, [scroller]);
  return fast.current;
}
