// How the main window presents itself on the desktop: the program's own icon, and its edges
// with and without a compositing manager, read from X screenshots of a private X server where
// the test runs xfwm4 and, for the second look, xcompmgr.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { after, test } from "node:test";
import { promisify } from "node:util";
import { eventually, freshHome, launch, privateXServer, screenshot, sleep, type Screen, type Session } from "./desktop.ts";

const run = promisify(execFile);
const home = freshHome();

after(async () => {
  await home.dispose();
});

interface Geometry {
  x: number;
  y: number;
  width: number;
  height: number;
}

async function geometry(window: string, env: Record<string, string> = {}): Promise<Geometry> {
  const { stdout } = await run("xwininfo", ["-id", window], { env: { ...process.env, ...env } });
  const field = (name: string) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(stdout)?.[1]);
  return { x: field("Absolute upper-left X"), y: field("Absolute upper-left Y"), width: field("Width"), height: field("Height") };
}

/** The 32-bit values of a window property, or [] when it is not set. */
async function cardinals(window: string, property: string, env: Record<string, string> = {}): Promise<number[]> {
  const { stdout } = await run("xprop", ["-id", window, "-notype", "-f", property, "32c", property], {
    maxBuffer: 64 * 1024 * 1024,
    env: { ...process.env, ...env },
  });
  const values = stdout.split(" = ")[1];
  return values ? values.split(",").map((v) => Number(v.trim())) : [];
}

/** The page's client area on screen. */
async function pageArea(app: Session): Promise<Geometry> {
  const at = (await app.value("plugin:window|inner_position")) as { x: number; y: number };
  const size = (await app.value("plugin:window|inner_size")) as { width: number; height: number };
  return { ...at, ...size };
}

const light = ([r, g, b]: [number, number, number]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

/**
 * Every 7th pixel of the outline `d` pixels outside the area: 1 is the first pixel beyond the
 * page, 0 the page's own outermost pixels, negative values lie inside.
 */
function outline(screen: Screen, area: Geometry, d: number): [number, number, number][] {
  const out: [number, number, number][] = [];
  const [left, right] = [area.x - d, area.x + area.width - 1 + d];
  const [top, bottom] = [area.y - d, area.y + area.height - 1 + d];
  const on = (x: number, y: number) => x >= 0 && y >= 0 && x < screen.width && y < screen.height;
  for (let x = left; x <= right; x += 7) for (const y of [top, bottom]) if (on(x, y)) out.push(screen.pixel(x, y));
  for (let y = top; y <= bottom; y += 7) for (const x of [left, right]) if (on(x, y)) out.push(screen.pixel(x, y));
  return out;
}

/** Reads the window's look until `read` says it is right; else fails with `what` and the last reading. */
async function looks(what: string, read: () => Promise<{ ok: boolean; reading: string }>): Promise<void> {
  let last = "nothing read";
  try {
    await eventually(what, async () => {
      const { ok, reading } = await read();
      last = reading;
      return ok || undefined;
    }, 20);
  } catch (error) {
    assert.fail(`${(error as Error).message}; last seen: ${last}`);
  }
}

function lightest(screen: Screen, area: Geometry, from: number, to: number): number {
  let most = 0;
  for (let d = from; d <= to; d++) most = Math.max(most, ...outline(screen, area, d).map(light));
  return most;
}

test("the window carries the program's hexagon mark as its icon, at the sizes desktops use", async () => {
  const app = await launch({ env: home.env });
  try {
    const values = await cardinals(await app.xWindow(), "_NET_WM_ICON");
    const icons = new Map<number, number[]>();
    for (let at = 0; at + 2 <= values.length; ) {
      const [w, h] = [values[at], values[at + 1]];
      icons.set(w, values.slice(at + 2, at + 2 + w * h));
      at += 2 + w * h;
    }
    for (const size of [16, 32, 48, 64, 128, 256]) assert.ok(icons.has(size), `an icon of ${size} x ${size}`);
    const icon = icons.get(64)!;
    const argb = (x: number, y: number) => icon[y * 64 + x];
    // The empty centre, and one point on each of the six faces in their colours (upper right first).
    assert.equal(argb(32, 32) >>> 24, 0);
    const faces: [number, number, number][] = [
      [42, 15, 0xc3e8d3],
      [50, 32, 0x71b9b0],
      [42, 49, 0x3d7c7b],
      [21, 49, 0xd0a977],
      [13, 32, 0xe9d8ae],
      [21, 15, 0xeef2dd],
    ];
    for (const [x, y, rgb] of faces) {
      assert.equal(argb(x, y) >>> 24, 0xff, `opaque at ${x},${y}`);
      assert.equal((argb(x, y) & 0xffffff).toString(16), rgb.toString(16), `colour at ${x},${y}`);
    }
  } finally {
    await app.close();
  }
});

/** A private X server with xfwm4 as its window manager: like most desktops, it gives GTK room for
 * the shadow of client-side decorations when a compositor runs (openbox never does). */
async function privateDesktop(): Promise<{ display: string; env: Record<string, string>; stop(): void }> {
  const { display, server } = await privateXServer();
  const env = { ...process.env, DISPLAY: display } as Record<string, string>;
  const wm = spawn("xfwm4", ["--compositor=off"], { env, stdio: "ignore" });
  await eventually("xfwm4 in charge", async () =>
    (await run("xprop", ["-root", "_NET_SUPPORTED"], { env })).stdout.includes("_GTK_FRAME_EXTENTS") || undefined,
  );
  return {
    display,
    env: { DISPLAY: display },
    stop() {
      wm.kill("SIGTERM");
      server.kill("SIGTERM");
    },
  };
}

async function windowOf(app: Session, env: Record<string, string>): Promise<string> {
  const pid = String(app.pid());
  return eventually("the program's X window", async () =>
    (await run("xdotool", ["search", "--onlyvisible", "--pid", pid, "--name", "^Lumaret$"], { env: { ...process.env, ...env } })
      .then((r) => r.stdout.split("\n")[0].trim(), () => "")) || undefined,
  );
}

test("without a compositing manager no light frame shows around the page; with one the shadow stays", async () => {
  const desktop = await privateDesktop();
  const env = { ...home.env, ...desktop.env };
  try {
    const plain = await launch({ env });
    try {
      const window = await windowOf(plain, desktop.env);
      // The window is placed, framed and painted over a few frames: it is read until it looks as
      // it should, and a wait that runs out gives the last reading.
      await looks("the window's edge dark, with no room for a shadow", async () => {
        const outer = await geometry(window, desktop.env);
        const area = await pageArea(plain);
        // The resize border GTK keeps without a compositor, and the page's own outermost pixels.
        const border = area.x - outer.x;
        const edge = lightest(await screenshot(desktop.display), area, -1, border);
        const extents = await cardinals(window, "_GTK_FRAME_EXTENTS", desktop.env);
        const reading = `a border of ${border} pixels, the edge's lightest pixel ${edge.toFixed(0)}, frame extents ${extents.join(",")}`;
        return { ok: border >= 0 && border <= 8 && edge < 60 && extents.every((v) => v === 0), reading };
      });
    } finally {
      await plain.close();
    }

    const compositor = spawn("xcompmgr", [], { env: { ...process.env, ...desktop.env }, stdio: "ignore" });
    try {
      await sleep(1000);
      const composited = await launch({ env });
      try {
        const window = await windowOf(composited, desktop.env);
        await looks("room for a shadow on every side, and the shadow all round the page over one background", async () => {
          const extents = await cardinals(window, "_GTK_FRAME_EXTENTS", desktop.env);
          const [left, right, top, bottom] = extents;
          const area = await pageArea(composited);
          const screen = await screenshot(desktop.display);
          // Beyond the shadow the desktop's background shows; just outside the page the shadow
          // darkens it, and nothing there is lighter than it.
          const beyond = outline(screen, area, Math.max(left, right, top, bottom) + 4);
          const background = Math.min(...beyond.map(light));
          const spread = Math.max(...beyond.map(light)) - background;
          const beside = [1, 2, 3].flatMap((d) => outline(screen, area, d).map(light));
          const mean = beside.reduce((a, b) => a + b, 0) / beside.length;
          const reading = `frame extents ${extents.join(",")}; ${beyond.length} points beyond the shadow, background ${background.toFixed(0)} (spread ${spread.toFixed(0)}); beside the page ${mean.toFixed(0)} on average, at most ${Math.max(...beside).toFixed(0)}`;
          const ok = extents.length === 4 && Math.min(left, right, top, bottom) > 0 && beyond.length > 0 && spread < 3 && background > 60 && mean < background - 25 && Math.max(...beside) < background - 3;
          return { ok, reading };
        });
      } finally {
        await composited.close();
      }
    } finally {
      compositor.kill("SIGTERM");
    }
  } finally {
    desktop.stop();
  }
});
