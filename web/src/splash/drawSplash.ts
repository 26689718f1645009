// One frame of the splash, drawn from the elapsed time t (ms) and the arrival progress A alone.
import { shardColors, shards } from "../ui/logoShards";
import { easeBackIn, easeInOut, easeOut, easeSnap, easeStandard, windowOf as w } from "./easing";

const background = "#090a0c";
const glow = "113, 185, 176";
const ray = "238, 242, 221";
const deg = Math.PI / 180;

const orbits = [
  { angle: 20, radius: 170, scale: 0.42, offset: 2, spin: 1.2 },
  { angle: -20, radius: 170, scale: 0.42, offset: 4, spin: -1.2 },
  { angle: 36, radius: 320, scale: 0.3, offset: 3, spin: 2.1 },
  { angle: -36, radius: 320, scale: 0.3, offset: 1, spin: -2.1 },
  { angle: 8, radius: 420, scale: 0.2, offset: 5, spin: 3 },
  { angle: -8, radius: 420, scale: 0.2, offset: 5, spin: -3 },
];

type Point = [number, number];
// Shard points relative to the grid's centre, and each shard's own centre.
const local: Point[][] = shards.map((points) => points.map(([x, y]) => [x - 32, y - 32] as Point));
const centres: Point[] = local.map((points) => [
  points.reduce((sum, p) => sum + p[0], 0) / points.length,
  points.reduce((sum, p) => sum + p[1], 0) / points.length,
]);
const shardAngle = (n: number) => (-60 + 60 * n) * deg;

const rotate = ([x, y]: Point, a: number): Point => [x * Math.cos(a) - y * Math.sin(a), x * Math.sin(a) + y * Math.cos(a)];

function polygon(ctx: CanvasRenderingContext2D, points: Point[]) {
  ctx.moveTo(points[0][0], points[0][1]);
  for (const p of points.slice(1)) ctx.lineTo(p[0], p[1]);
  ctx.closePath();
}

function hexagon(ctx: CanvasRenderingContext2D, cx: number, cy: number, radius: number) {
  polygon(ctx, Array.from({ length: 6 }, (_, k) => [cx + radius * Math.cos((-90 + 60 * k) * deg), cy + radius * Math.sin((-90 + 60 * k) * deg)] as Point));
}

/** A shard placed with its own centre at (px, py), turned about that centre and scaled. */
function shardAt(ctx: CanvasRenderingContext2D, n: number, px: number, py: number, turn: number, scale: number) {
  const c = centres[n];
  polygon(ctx, local[n].map((p) => {
    const [x, y] = rotate([p[0] - c[0], p[1] - c[1]], turn);
    return [px + x * scale, py + y * scale] as Point;
  }));
}

export function drawSplash(ctx: CanvasRenderingContext2D, width: number, height: number, t: number, A: number) {
  const cx = width / 2;
  const cy = height / 2;
  const Z = A > 0 ? 30 ** easeBackIn(A) : 1;
  const s = (140 / 64) * Z;
  const c = easeOut(w(t, 0, 1450));
  const L = -150 * deg * (1 - easeOut(w(t, 0, 1550)));
  const u = easeInOut(w(A, 0.12, 0.5));

  ctx.clearRect(0, 0, width, height);
  ctx.globalCompositeOperation = "source-over";
  ctx.globalAlpha = 1;
  ctx.fillStyle = background;
  ctx.beginPath();
  ctx.rect(0, 0, width, height);
  if (u > 0) hexagon(ctx, cx, cy, 13.6 * s);
  ctx.fill("evenodd");
  if (u > 0 && u < 1) {
    ctx.globalAlpha = 1 - u;
    ctx.beginPath();
    hexagon(ctx, cx, cy, 13.6 * s);
    ctx.fill();
    ctx.globalAlpha = 1;
  }

  const d = easeInOut(w(t, 0, 450)) * (1 - easeStandard(w(t, 1100, 1700)));
  if (d > 0) {
    ctx.lineWidth = 1;
    for (let k = 0; k < 6; k++) {
      const a = L + (-90 + 60 * k) * deg;
      const ex = cx + 640 * Math.cos(a);
      const ey = cy + 640 * Math.sin(a);
      const gradient = ctx.createLinearGradient(cx, cy, ex, ey);
      gradient.addColorStop(0, `rgba(${ray}, ${0.2 * d})`);
      gradient.addColorStop(1, `rgba(${ray}, 0)`);
      ctx.strokeStyle = gradient;
      ctx.beginPath();
      ctx.moveTo(cx, cy);
      ctx.lineTo(ex, ey);
      ctx.stroke();
    }
  }

  const f = 0.09 * easeInOut(w(t, 200, 1000)) * (1 - easeStandard(w(t, 1500, 2600)));
  if (f > 0.001) {
    ctx.globalCompositeOperation = "lighter";
    const gradient = ctx.createRadialGradient(cx, cy, 0, cx, cy, 300);
    gradient.addColorStop(0, `rgba(${glow}, ${f})`);
    gradient.addColorStop(0.45, `rgba(${glow}, ${0.3 * f})`);
    gradient.addColorStop(1, `rgba(${glow}, 0)`);
    ctx.fillStyle = gradient;
    ctx.fillRect(cx - 300, cy - 300, 600, 600);
  }

  ctx.globalCompositeOperation = "screen";
  const p = easeOut(w(t, 0, 1350));
  orbits.forEach((orbit, o) => {
    const dis = easeStandard(w(t, 750 + 45 * o, 1350 + 45 * o));
    for (let n = 0; n < 6; n++) {
      const app = easeStandard(w(t, 50 * o + 25 * n, 50 * o + 25 * n + 420));
      if (app === 0 || dis === 1) continue;
      const direction = shardAngle(n) + orbit.angle * deg + 1.5 * L;
      const distance = orbit.radius * (1 - 0.88 * p);
      ctx.globalAlpha = app * (1 - dis) * 0.9;
      ctx.fillStyle = shardColors[(n + orbit.offset) % 6];
      ctx.beginPath();
      shardAt(ctx, n, cx + distance * Math.cos(direction), cy + distance * Math.sin(direction), 2 * L + orbit.spin * (1 - c), s * orbit.scale * (1 - 0.6 * dis));
      ctx.fill();
    }
  });

  ctx.globalCompositeOperation = "source-over";
  for (let n = 0; n < 6; n++) {
    const centre = centres[n];
    const points = local[n].map((q) => {
      const turned = rotate([q[0] - centre[0], q[1] - centre[1]], -60 * deg * (1 - c));
      const k = 0.55 + 0.45 * c;
      const [x, y] = rotate([centre[0] + turned[0] * k, centre[1] + turned[1] * k], L);
      const away = shardAngle(n) + L;
      return [cx + x * s + 240 * (1 - c) * Math.cos(away), cy + y * s + 240 * (1 - c) * Math.sin(away)] as Point;
    });
    ctx.globalAlpha = easeStandard(w(t, 25 * n, 25 * n + 420));
    ctx.fillStyle = shardColors[n];
    ctx.beginPath();
    polygon(ctx, points);
    ctx.fill();
  }

  const m = w(t, 1380, 2050);
  if (m > 0 && m < 1) {
    ctx.globalAlpha = 1;
    ctx.strokeStyle = `rgba(${glow}, ${0.45 * (1 - m)})`;
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    hexagon(ctx, cx, cy, (30 + 24 * easeSnap(m)) * s);
    ctx.stroke();
  }

  const h = easeStandard(w(t, 2300, 2900)) * (1 - w(A, 0, 0.25));
  if (h > 0) {
    ctx.globalCompositeOperation = "screen";
    ctx.globalAlpha = 0.4 * h;
    for (let k = 0; k < 6; k++) {
      for (const e of [-1, 1]) {
        const theta = (-60 + 60 * k + 11 * e) * deg + 0.00032 * Math.max(0, t - 2300);
        ctx.fillStyle = shardColors[(k + (e === 1 ? 2 : 4)) % 6];
        ctx.beginPath();
        shardAt(ctx, k, cx + 50 * s * Math.cos(theta), cy + 50 * s * Math.sin(theta), 2 * theta, 0.16 * s);
        ctx.fill();
      }
    }
  }

  const g = t >= 1500 ? ((t - 1500) % 3600) / 900 : 0;
  if (A === 0 && g > 0 && g < 1) {
    ctx.globalCompositeOperation = "source-over";
    ctx.globalAlpha = 1;
    ctx.save();
    ctx.beginPath();
    for (const points of local) polygon(ctx, points.map(([x, y]) => [cx + x * s, cy + y * s] as Point));
    ctx.clip();
    const half = 40 * s;
    const along = (-1.25 + 2.5 * easeInOut(g)) * half;
    const a = 36 * deg;
    const bx = cx + along * Math.cos(a);
    const by = cy + along * Math.sin(a);
    const band = ctx.createLinearGradient(bx - 10 * s * Math.cos(a), by - 10 * s * Math.sin(a), bx + 10 * s * Math.cos(a), by + 10 * s * Math.sin(a));
    const peak = 0.42 * Math.sin(Math.min(1, 1.1 * g) * Math.PI);
    band.addColorStop(0, "rgba(255, 255, 255, 0)");
    band.addColorStop(0.5, `rgba(255, 255, 255, ${peak})`);
    band.addColorStop(1, "rgba(255, 255, 255, 0)");
    ctx.fillStyle = band;
    ctx.fillRect(cx - half, cy - half, 2 * half, 2 * half);
    ctx.restore();
  }
  ctx.globalAlpha = 1;
  ctx.globalCompositeOperation = "source-over";
}
