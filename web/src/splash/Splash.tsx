import { useEffect, useRef } from "react";
import { useSettingsStore } from "../stores/settingsStore";
import { drawSplash } from "./drawSplash";

export const minimumSplash = 1700;
export const arrivalLength = 640;

/** The animated start cover; arrives once `ready` and 1700 ms of animation have run, then calls onDone. */
export function Splash({ ready, onDone }: { ready: boolean; onDone: () => void }) {
  const reducedMotion = useSettingsStore((state) => state.reducedMotion);
  const canvas = useRef<HTMLCanvasElement>(null);
  const readyRef = useRef(ready);
  readyRef.current = ready;
  const doneRef = useRef(onDone);
  doneRef.current = onDone;

  useEffect(() => {
    const root = document.documentElement;
    if (reducedMotion) {
      const timer = setInterval(() => {
        if (!readyRef.current) return;
        clearInterval(timer);
        doneRef.current();
      }, 50);
      return () => clearInterval(timer);
    }
    const element = canvas.current!;
    const ctx = element.getContext("2d");
    const size = () => {
      const ratio = window.devicePixelRatio || 1;
      element.width = Math.round(window.innerWidth * ratio);
      element.height = Math.round(window.innerHeight * ratio);
      ctx?.setTransform(ratio, 0, 0, ratio, 0, 0);
    };
    size();
    window.addEventListener("resize", size);
    let elapsed = 0;
    let previous: number | null = null;
    let arrivalStart: number | null = null;
    let frame = 0;
    let finished = false;
    const draw = (arrival: number) => ctx && drawSplash(ctx, window.innerWidth, window.innerHeight, elapsed, arrival);
    const tick = (now: number) => {
      // A stalled page resumes where it stopped: at most 64 ms per frame.
      elapsed += previous === null ? 0 : Math.min(64, now - previous);
      previous = now;
      if (arrivalStart === null && elapsed >= minimumSplash && readyRef.current) {
        arrivalStart = now;
        root.classList.add("splash-arrival");
      }
      const arrival = arrivalStart === null ? 0 : Math.min(1, (now - arrivalStart) / arrivalLength);
      draw(arrival);
      if (arrival >= 1) {
        finished = true;
        doneRef.current();
        return;
      }
      frame = requestAnimationFrame(tick);
    };
    draw(0);
    frame = requestAnimationFrame(tick);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", size);
      if (!finished) root.classList.remove("splash-arrival");
    };
  }, [reducedMotion]);

  return (
    <div className="splash" data-drag-region="" role="img" aria-label="Lumaret starting">
      {!reducedMotion && <canvas ref={canvas} className="splash-canvas" />}
    </div>
  );
}
