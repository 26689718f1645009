// ".window-state.json": a first start opens centred at the configured size; a resize, a
// maximize and a close are restored by the next start; "mini" is never read or written; a signal
// that ends the program keeps the state as a close does.
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";
import { eventually, freshHome, launch, processEnd, steady, xdotool, type Session } from "./desktop.ts";

const home = freshHome();
after(() => home.dispose());
const stateFile = join(home.env.XDG_CONFIG_HOME, "tv.lumaret.desktop", ".window-state.json");

type Size = { width: number; height: number };

// The page asks for the close; the program may end before the driver answers, so the exit
// code alone tells how it went.
async function closeWindow(app: Session): Promise<void> {
  await app.execute("window.__LUMARET__.invoke('plugin:window|close').catch(() => {}); return true;").catch(() => {});
}

async function screenSize(): Promise<Size> {
  const [width, height] = (await xdotool("getdisplaygeometry")).split(/\s+/).map(Number);
  return { width, height };
}

test("window state across starts", async () => {
  // First start: no file, the configured size, centred.
  assert.equal(existsSync(stateFile), false);
  let app = await launch({ env: home.env });
  try {
    // The window manager places and sizes the window over a few configure events: each is read once it holds.
    const size = await steady("the window's first size", () => app.value("plugin:window|inner_size") as Promise<Size>);
    assert.deepEqual(size, { width: 1480, height: 900 });
    const screen = await screenSize();
    const position = await steady("the window's first place", () => app.value("plugin:window|inner_position") as Promise<{ x: number; y: number }>);
    assert.ok(Math.abs(position.x - (screen.width - 1480) / 2) <= 8, `x ${position.x}`);
    assert.ok(Math.abs(position.y - (screen.height - 900) / 2) <= 8, `y ${position.y}`);

    // The user resizes, then maximizes and closes the window.
    await xdotool("windowsize", await app.xWindow(), "1200", "760");
    const resized = await steady("the resize", () => app.value("plugin:window|inner_size") as Promise<Size>, (s) => s.width !== 1480 && s.height !== 900);
    assert.equal((await app.invoke("plugin:window|maximize")).ok, true);
    await eventually("the maximize", async () => ((await app.value("plugin:window|is_maximized")) ? true : undefined));
    await closeWindow(app);
    assert.equal(await app.exitCode(), 0);
    await app.close();

    const saved = JSON.parse(readFileSync(stateFile, "utf8"));
    assert.deepEqual(Object.keys(saved), ["main"]);
    assert.equal(saved.main.maximized, true);
    assert.equal(saved.main.width, resized.width);
    assert.equal(saved.main.height, resized.height);
    for (const key of ["x", "y", "prev_x", "prev_y", "visible", "decorated", "fullscreen"]) assert.ok(key in saved.main, key);

    // An entry for "mini" is ignored and dropped; the next start restores size and maximize.
    saved.mini = { ...saved.main, width: 333, height: 222, maximized: true };
    writeFileSync(stateFile, JSON.stringify(saved));
    app = await launch({ env: home.env });
    await eventually("the restored maximize", async () => ((await app.value("plugin:window|is_maximized")) ? true : undefined));
    assert.equal((await app.invoke("plugin:window|unmaximize")).ok, true);
    await eventually("the restored size", async () => {
      const s = (await app.value("plugin:window|inner_size")) as Size;
      return s.width === resized.width && s.height === resized.height ? true : undefined;
    });
    await closeWindow(app);
    assert.equal(await app.exitCode(), 0);
    const rewritten = JSON.parse(readFileSync(stateFile, "utf8"));
    assert.deepEqual(Object.keys(rewritten), ["main"]);
    assert.equal(rewritten.main.maximized, false);
  } finally {
    await app.close();
  }
});

test("ended by a signal, the program keeps the window's size as a close does", async () => {
  const cases = [
    { signal: "SIGTERM", width: 1100, height: 700 },
    { signal: "SIGINT", width: 1060, height: 680 },
    { signal: "SIGHUP", width: 1020, height: 650 },
  ] as const;
  for (const { signal, width, height } of cases) {
    const app = await launch({ env: home.env });
    try {
      const before = (await app.value("plugin:window|inner_size")) as Size;
      await xdotool("windowsize", await app.xWindow(), String(width), String(height));
      const resized = await steady(`the resize before ${signal}`, () => app.value("plugin:window|inner_size") as Promise<Size>, (s) => s.width !== before.width && s.height !== before.height);
      const pid = app.pid();
      process.kill(pid, signal);
      await processEnd(pid);
      const saved = JSON.parse(readFileSync(stateFile, "utf8"));
      assert.deepEqual([saved.main.width, saved.main.height], [resized.width, resized.height], `the size kept at ${signal}`);
      assert.equal(await app.exitCode(), 0, `${signal} ended the program as a close does`);
    } finally {
      await app.close();
    }
  }
});
