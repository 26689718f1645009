// Cubic Bézier easing curves from (0, 0) to (1, 1).
function bezier(x1: number, y1: number, x2: number, y2: number) {
  const coord = (t: number, a: number, b: number) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  const slope = (t: number, a: number, b: number) => 3 * a * (1 - t) ** 2 + 6 * (b - a) * t * (1 - t) + 3 * (1 - b) * t * t;
  return (x: number): number => {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    let t = x;
    for (let i = 0; i < 8; i++) {
      const error = coord(t, x1, x2) - x;
      if (Math.abs(error) < 0.00001) break;
      const d = slope(t, x1, x2);
      if (Math.abs(d) < 0.000001) break;
      t -= error / d;
    }
    return coord(Math.min(1, Math.max(0, t)), y1, y2);
  };
}

export const easeOut = bezier(0.2, 0, 0, 1);
export const easeSnap = bezier(0.05, 0.7, 0.1, 1);
export const easeStandard = bezier(0.4, 0, 0.2, 1);
export const easeInOut = bezier(0.45, 0, 0.55, 1);
export const easeBackIn = bezier(0.55, -0.06, 0.8, 0.36);

/** Progress of t through [a, b], clamped to 0..1. */
export const windowOf = (t: number, a: number, b: number) => Math.min(1, Math.max(0, (t - a) / (b - a)));
