// Drag regions move the frameless window, and a double click on one maximizes and restores
// it. The pointer is the X server's own (xdotool, through XTEST): WebDriver's pointer actions
// are delivered inside WebKit, never reach the X server, and so can neither give the shell a
// button press nor move the pointer the window manager follows.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { eventually, freshHome, launch, sleep, xdotool, type Session } from "./desktop.ts";

type Point = { x: number; y: number };

const home = freshHome();
let app: Session;

before(async () => {
  app = await launch({ env: home.env });
  // A drag region across the top of the page and a plain area below it, above the page's own.
  await app.execute(`
    const add = (id, top, drag) => {
      const el = document.createElement("div");
      el.id = id;
      if (drag) el.setAttribute("data-drag-region", "");
      Object.assign(el.style, { position: "fixed", left: "0", top: top + "px", width: "100%", height: "60px",
                                background: "rgb(40, 40, 160)", zIndex: "99999" });
      document.body.appendChild(el);
    };
    add("e2e-drag", 0, true);
    add("e2e-plain", 200, false);
    window.e2eClicks = 0;
    document.getElementById("e2e-plain").addEventListener("click", () => { window.e2eClicks += 1; });`);
});

after(async () => {
  await app?.close();
  await home.dispose();
});

const outer = async () => (await app.value("plugin:window|outer_position")) as Point;
const near = (a: Point, b: Point) => Math.abs(a.x - b.x) <= 4 && Math.abs(a.y - b.y) <= 4;
const pointTo = (p: Point) => xdotool("mousemove", String(p.x), String(p.y));

/** The screen point at page coordinates (x, y). */
async function onPage(x: number, y: number): Promise<Point> {
  const origin = (await app.value("plugin:window|inner_position")) as Point;
  const scale = (await app.value("plugin:window|scale_factor")) as number;
  return { x: Math.round(origin.x + x * scale), y: Math.round(origin.y + y * scale) };
}

/**
 * Presses the primary button at `from`, moves the pointer by `by` and, holding the button,
 * keeps stirring it around the end point until `done` holds for the window's position twice
 * running, or `seconds` pass; then releases and gives the last position. The shell asks the
 * window manager for the move once the page has seen the press, and the window manager moves
 * the window on pointer motion only.
 */
async function drag(from: Point, by: Point, done: (p: Point) => boolean, seconds: number): Promise<Point> {
  const to = { x: from.x + by.x, y: from.y + by.y };
  await pointTo(from);
  await xdotool("mousedown", "1");
  try {
    const until = Date.now() + seconds * 1000;
    let last = await outer();
    for (;;) {
      await sleep(250);
      await pointTo({ x: to.x + 1, y: to.y });
      await pointTo(to);
      const now = await outer();
      const settled = done(now) && now.x === last.x && now.y === last.y;
      last = now;
      if (settled || Date.now() > until) return last;
    }
  } finally {
    await xdotool("mouseup", "1");
  }
}

test("a press on a drag region moves the window with the pointer; elsewhere it does not", async () => {
  const start = await outer();
  const by = { x: -120, y: -50 };
  const target = { x: start.x + by.x, y: start.y + by.y };
  const moved = await drag(await onPage(400, 30), by, (p) => near(p, target), 30);
  assert.ok(near(moved, target), `moved from ${JSON.stringify(start)} to ${JSON.stringify(moved)}`);
  assert.deepEqual(await outer(), moved, "the window stays where it was released");

  // On the page's plain area the same gesture leaves the window in place; and clicks reach the
  // page whole after a release that the window manager took.
  assert.deepEqual(await drag(await onPage(400, 230), by, () => false, 3), moved);
  await pointTo(await onPage(400, 230));
  await xdotool("click", "1");
  await eventually("a click on the page", async () => ((await app.execute<number>("return window.e2eClicks")) > 0 ? true : undefined), 30);
});

test("a double click on a drag region maximizes the window, another restores it", async () => {
  const before = await outer();
  await pointTo(await onPage(400, 30));
  await xdotool("click", "--repeat", "2", "--delay", "100", "1");
  await eventually("the maximize", async () => ((await app.value("plugin:window|is_maximized")) ? true : undefined), 30);

  // Elsewhere on the region: at the same spot, soon after, the presses would count as a
  // third and fourth click.
  await pointTo(await onPage(480, 30));
  await xdotool("click", "--repeat", "2", "--delay", "100", "1");
  await eventually("the restore", async () => (!(await app.value("plugin:window|is_maximized")) ? true : undefined), 30);
  await eventually("the former position", async () => (near(await outer(), before) ? true : undefined), 30);
});
