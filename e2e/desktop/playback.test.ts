// Playback in the real program: libmpv's picture beneath the transparent page, placed by
// player_rect, moved into the mini player's layer and back, and the "mpv" events on the page.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { eventually, freshHome, launch, near, processEnd, sleep, screenshot, type Screen, type Session } from "./desktop.ts";

// A solid picture, easy to tell from the page and from an empty video layer.
const picture = "av://lavfi:color=c=0xE02080:size=640x360:rate=25";
const video: [number, number, number] = [0xe0, 0x20, 0x80];
const home = freshHome();
let app: Session;
let at: (x: number, y: number) => [number, number];

const isVideo = (screen: Screen, x: number, y: number) => near(screen.pixel(...at(x, y)), video, 40);

/** Waits until every point shows the video (or none does). */
async function expectVideo(what: string, points: [number, number][], shown: boolean): Promise<void> {
  await eventually(what, async () => {
    const screen = await screenshot();
    return points.every(([x, y]) => isVideo(screen, x, y) === shown) ? true : undefined;
  }, 30);
}

/** Closes the session and waits until the program is gone: it may still write into its home. */
async function closeAndWait(session: Session): Promise<void> {
  const pid = session.pid();
  await session.close();
  await processEnd(pid).catch(() => undefined);
}

async function ok(name: string, args: unknown = {}): Promise<unknown> {
  const answer = await app.invoke(name, args);
  assert.ok(answer.ok, `${name}: ${JSON.stringify(answer)}`);
  return answer.ok ? answer.value : undefined;
}

before(async () => {
  app = await launch({ env: home.env });
  // The page as it is while video plays: transparent, with one opaque box of its own.
  await app.execute(`
    for (const el of [document.documentElement, document.body]) el.style.background = "transparent";
    document.getElementById("root").style.visibility = "hidden";
    const box = document.createElement("div");
    Object.assign(box.style, { position: "fixed", left: "40px", top: "40px", width: "120px", height: "80px",
                               background: "rgb(0, 0, 255)", zIndex: "99999" });
    document.body.appendChild(box);
    window.__mpvEvents = [];
    window.__LUMARET__.listen("mpv", (event) => window.__mpvEvents.push(event));`);
  const origin = (await app.value("plugin:window|inner_position")) as { x: number; y: number };
  const scale = (await app.value("plugin:window|scale_factor")) as number;
  at = (x, y) => [origin.x + Math.round(x * scale), origin.y + Math.round(y * scale)];
});

after(async () => {
  if (app) await closeAndWait(app);
  await home.dispose();
});

test("the player starts, plays and reports through the mpv event", async () => {
  assert.deepEqual(await app.invoke("player_get", { name: "pause" }), { ok: false, error: "The player has not started." });
  // The session's X server has only a software rasterizer: libmpv's software renderer draws.
  assert.deepEqual(await ok("player_init", { options: { hwdec: "auto-safe", hdr: true, extra: [] } }), { software: true });
  await ok("player_command", { args: ["loadfile", picture, "replace", "-1", "rebase-start-time=yes,start=none"] });
  await eventually("file-loaded and a position", async () => {
    const events = await app.execute<{ type: string; name?: string; value?: unknown }[]>("return window.__mpvEvents");
    const loaded = events.some((e) => e.type === "file-loaded");
    const position = events.some((e) => e.type === "property" && e.name === "time-pos" && typeof e.value === "number");
    return loaded && position ? true : undefined;
  });
  assert.equal(typeof (await ok("player_get", { name: "time-pos" })), "number");
  assert.deepEqual(await app.invoke("player_set", { name: "pause", value: "sometimes" }), {
    ok: false,
    error: "pause: unsupported format for accessing property",
  });
  assert.deepEqual(await app.invoke("player_command", { args: ["run", "true"] }), { ok: false, error: "run: not permitted" });
});

test("the picture shows beneath the page, in the rectangle the page gives it", async () => {
  const size = (await app.value("plugin:window|inner_size")) as { width: number; height: number };
  const scale = (await app.value("plugin:window|scale_factor")) as number;
  const [w, h] = [size.width / scale, size.height / scale];
  await ok("player_show", { visible: true });
  // The 16:9 picture fills the window's width; a taller window has bars above and below it.
  await expectVideo("the video beneath the page", [[w / 2, h / 2], [w - 10, h / 2], [10, h / 2]], true);
  // Showing the video moves the page into WebKit's compositor, whose first frame can come a
  // frame or two after the picture's.
  await eventually("the page's opaque box over the video", async () => {
    const screen = await screenshot();
    return near(screen.pixel(...at(100, 80)), [0, 0, 255]) ? true : undefined;
  }, 5);

  await ok("player_rect", { rect: { x: 100 * scale, y: 200 * scale, width: 320 * scale, height: 180 * scale } });
  await expectVideo("the video in the rectangle", [[260, 290], [105, 205], [415, 375]], true);
  await expectVideo("nothing outside it", [[w - 10, h / 2], [60, 300], [260, 420]], false);
  await ok("player_rect", { rect: null });
  await expectVideo("the whole window again", [[w - 10, h / 2], [60, 300]], true);
});

test("mini_show moves the picture into the mini player's corner, mini_hide brings it back", async () => {
  const main = (await app.value("plugin:window|inner_size")) as { width: number; height: number };
  const scale = (await app.value("plugin:window|scale_factor")) as number;
  const [w, h] = [main.width / scale, main.height / scale];
  // The mini player's logical size: 26 % of the window, held to 300..440, 16:9.
  const mw = Math.min(Math.max(0.26 * w, 300), 440);
  const mh = (mw * 9) / 16;
  const [left, top] = [w - 24 - mw, h - 24 - mh];

  assert.equal(await ok("mini_show", { corner: "br" }), null);
  await expectVideo("the main layer empty", [[w / 4, h / 2], [60, 300]], false);
  // The mini page draws its controls over the picture; most of the layer shows the video.
  const miniShowsVideo = async () => {
    const screen = await screenshot();
    let shown = 0;
    let total = 0;
    for (let y = top + 4; y < top + mh - 4; y += mh / 8) {
      for (let x = left + 4; x < left + mw - 4; x += mw / 8) {
        total += 1;
        if (isVideo(screen, x, y)) shown += 1;
      }
    }
    return shown >= total / 2;
  };
  await eventually("the picture in the mini layer", async () => ((await miniShowsVideo()) ? true : undefined), 60);
  // The mini page may still be loading when the picture first shows; once painted, it must let
  // the picture through.
  for (let i = 0; i < 8; i += 1) {
    await sleep(750);
    assert.ok(await miniShowsVideo(), "the mini page covers the picture");
  }

  assert.equal(await ok("mini_hide"), null);
  await expectVideo("the picture back in the main layer", [[w / 4, h / 2], [60, 300]], true);
  const ended = await app.execute<number>("return window.__mpvEvents.filter((e) => e.type === 'end-file').length");
  assert.equal(ended, 0, "moving the picture does not end the file");
});

test("under a locale that writes decimals with a comma the player starts and plays", async () => {
  const german = freshHome();
  const other = await launch({ env: { ...german.env, LANG: "de_DE.UTF-8", LC_ALL: "de_DE.UTF-8" } });
  try {
    const init = await other.invoke("player_init", { options: { hwdec: "no", hdr: false, extra: [] } });
    assert.deepEqual(init, { ok: true, value: { software: true } });
    assert.equal((await other.invoke("player_command", { args: ["loadfile", picture, "replace", "-1", "rebase-start-time=yes,start=2.50"] })).ok, true);
    // The start offset, written with a decimal point, reached libmpv as 2.5 s.
    await eventually("playback from 2.5 s", async () => {
      const position = await other.invoke("player_get", { name: "time-pos" });
      return position.ok && typeof position.value === "number" && position.value >= 2.49 ? true : undefined;
    });
  } finally {
    await closeAndWait(other);
    await german.dispose();
  }
});
