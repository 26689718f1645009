// Dragging the mini player: the native side moves the window; the page measures the pointer.
// At most one mini_drag is in flight, offsets that arrive meanwhile collapse into the newest,
// none goes out before mini_drag_start has answered, and mini_snap waits for the last one.
import { invokeCommand } from "../platform/commands";
import { miniCornerKey } from "../player/mini";

interface Sample {
  t: number;
  x: number;
  y: number;
}

const startDistance = 4;
const velocityWindowMs = 100;

/** The release velocity (px/ms) from the first and last kept samples. */
export function releaseVelocity(samples: Sample[]): { vx: number; vy: number } {
  if (samples.length < 2) return { vx: 0, vy: 0 };
  const first = samples[0];
  const last = samples[samples.length - 1];
  const elapsed = Math.max(1, last.t - first.t);
  return { vx: (last.x - first.x) / elapsed, vy: (last.y - first.y) / elapsed };
}

/** Keeps the samples of the last 100 ms, and always the last two. */
export function keepRecent(samples: Sample[]): void {
  while (samples.length > 2 && samples[samples.length - 1].t - samples[0].t > velocityWindowMs) samples.shift();
}

export function startDrag(press: PointerEvent, element: HTMLElement): void {
  if (press.button !== 0) return;
  const origin = { x: press.screenX, y: press.screenY };
  const samples: Sample[] = [];
  let started = false;
  let ready: Promise<unknown> = Promise.resolve();
  let inFlight: Promise<void> | null = null;
  let unsent: { dx: number; dy: number } | null = null;

  const pump = () => {
    if (inFlight || !unsent || !started) return;
    const offset = unsent;
    unsent = null;
    inFlight = ready
      .then(() => invokeCommand("mini_drag", offset))
      .catch(() => {})
      .then(() => {
        inFlight = null;
        pump();
      });
  };

  const move = (event: PointerEvent) => {
    const dx = event.screenX - origin.x;
    const dy = event.screenY - origin.y;
    samples.push({ t: event.timeStamp, x: event.screenX, y: event.screenY });
    keepRecent(samples);
    if (!started) {
      if (Math.hypot(dx, dy) < startDistance) return;
      started = true;
      document.documentElement.classList.add("dragging");
      try {
        element.setPointerCapture(event.pointerId);
      } catch {
        // The pointer may already be gone; the window listeners still follow it.
      }
      ready = invokeCommand("mini_drag_start").catch(() => {});
    }
    unsent = { dx, dy };
    pump();
  };

  const end = async () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", end);
    window.removeEventListener("pointercancel", end);
    if (!started) return;
    document.documentElement.classList.remove("dragging");
    const swallow = (event: MouseEvent) => {
      event.stopPropagation();
      event.preventDefault();
    };
    window.addEventListener("click", swallow, { capture: true, once: true });
    setTimeout(() => window.removeEventListener("click", swallow, { capture: true }), 0);
    const velocity = releaseVelocity(samples);
    while (inFlight || unsent) {
      if (inFlight) await inFlight;
      else pump();
    }
    const corner = await invokeCommand<string>("mini_snap", velocity).catch(() => "");
    if (typeof corner === "string" && corner !== "") {
      try {
        localStorage.setItem(miniCornerKey, corner);
      } catch {
        // The next minimize opens in the previous corner.
      }
    }
  };

  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", end);
  window.addEventListener("pointercancel", end);
}
