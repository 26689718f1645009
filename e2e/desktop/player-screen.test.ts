// The player screen in the real program against the fake's clip: the controls' auto-hide, the
// keyboard, the seek bar's preview, a subtitle chosen in the panel, the skip button, Up Next with
// the picture in its frame, and minimizing. Screenshots of the player, a panel and Up Next are
// kept in e2e/artifacts/ for a reviewer.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { after, before, test } from "node:test";
import { FakePlexProcess } from "../support/fake-plex.ts";
import { atRest, connectToFake, eventually, FIRST_SCREEN_SECONDS, freshHome, launch, near, restingRect, saveScreenshot, screenshot, sleep, xdotool, type Rect, type Screen, type Session } from "./desktop.ts";

const run = promisify(execFile);
const clipColour: [number, number, number] = [0xe0, 0x20, 0x80];
const home = freshHome();
let fake: FakePlexProcess;
let app: Session;
let win: { x: number; y: number; w: number; h: number; scale: number };
/** Two neighbouring episodes, the second not the show's last and not started. */
let episodes: { id: string; partId: string }[];

type View = {
  position: number;
  duration: number;
  paused: boolean;
  mini: boolean;
  postPlay: boolean;
  countdown: number | null;
  firstFrame: boolean;
  itemId: string;
  subKey: string;
  subTracks: string[];
};

const view = () =>
  app.execute<View>(`const s = window.__lumaretPlayback.store.getState();
    return { position: s.position, duration: s.duration, paused: s.paused, mini: s.mini, postPlay: s.postPlay, countdown: s.countdown,
             firstFrame: s.firstFrame, itemId: s.item && s.item.id, subKey: s.subKey, subTracks: s.subTracks.map((t) => t.key) };`);
const act = (script: string) =>
  app.executeAsync(`const done = arguments[arguments.length - 1];
    (async () => { const p = window.__lumaretPlayback; const s = p.store.getState(); ${script} })().then(() => done(null), (e) => done(String(e)));`);
const until = <T>(what: string, check: (v: View) => T | undefined | false, seconds = 30) =>
  eventually(what, async () => check(await view()) || undefined, seconds);
const mpvTime = async () => (await app.value("player_get", { name: "time-pos" })) as number;

/** Screen coordinates of a point in the page's CSS pixels. */
const at = (x: number, y: number): [number, number] => [win.x + Math.round(x * win.scale), win.y + Math.round(y * win.scale)];
const isClip = (screen: Screen, x: number, y: number) => near(screen.pixel(...at(x, y)), clipColour, 40);

/** An element's box once it has come to rest, the controls shown: they arrive with transitions, and hidden they sit lower. */
const rectOf = (css: string): Promise<Rect> => restingRect(app, css, 30, `!element.closest(".player.idle .player-bottom")`);

const pointTo = (x: number, y: number) => xdotool("mousemove", ...at(x, y).map(String));
async function clickOn(css: string): Promise<void> {
  const r = await rectOf(css);
  await pointTo(r.x + r.width / 2, r.y + r.height / 2);
  await xdotool("click", "1");
}
const key = (name: string) => xdotool("key", "--clearmodifiers", name);
const idle = () => app.execute<boolean>(`return !!document.querySelector(".player.idle")`);
const controlsOpacity = () => app.execute<string>(`return getComputedStyle(document.querySelector(".player-bottom")).opacity`);

/** Lets the player finish its transitions and paint before the screen is read or kept. */
const settled = (): Promise<void> => atRest(app, ".player");

async function pictureAt(what: string, points: [number, number][], shown = true): Promise<void> {
  await eventually(what, async () => {
    const screen = await screenshot();
    return points.every(([x, y]) => isClip(screen, x, y) === shown) ? true : undefined;
  }, 30);
}

/** Near-white pixels of the lower middle of the picture, where subtitles are drawn. */
function subtitlePixels(screen: Screen): number {
  let count = 0;
  for (let y = win.h * 0.7; y < win.h * 0.98; y += 2) {
    for (let x = win.w * 0.3; x < win.w * 0.7; x += 2) {
      if (screen.pixel(...at(x, y)).every((c) => c > 200)) count += 1;
    }
  }
  return count;
}

/** The most subtitle pixels seen with the controls hidden while the clip plays on to 8 s (its
 *  subtitles' second line shows from 5 s to 7.5 s). */
async function subtitlesWhilePlaying(): Promise<number> {
  await act(`s.seek(0.5); if (s.paused) s.togglePause();`);
  await until("the seek", (v) => v.position < 1);
  await eventually("the controls hidden", async () => ((await idle()) ? true : undefined), 10);
  // Faded out and painted so: on a busy machine the screen can still show them for a while.
  await eventually("the controls faded out", async () => ((await controlsOpacity()) === "0" ? true : undefined), 10);
  await settled();
  let most = 0;
  const deadline = Date.now() + 40_000;
  while ((await view()).position < 8) {
    if (Date.now() > deadline) {
      const mpv: Record<string, unknown> = {};
      for (const name of ["time-pos", "pause", "core-idle", "seeking", "paused-for-cache", "eof-reached", "idle-active", "path"]) mpv[name] = await app.invoke("player_get", { name });
      const toasts = await app.execute("return window.__lumaretPlayback.toasts");
      throw new Error(`the clip did not play on to 8 s: ${JSON.stringify({ view: await view(), mpv, toasts })}`);
    }
    most = Math.max(most, subtitlePixels(await screenshot()));
  }
  return most;
}

before(async () => {
  fake = await FakePlexProcess.start(["--movies", "1", "--shows", "1", "--seasons", "1", "--episodes", "6"]);
  const base = fake.uri("home.local");
  const headers = { "X-Plex-Token": fake.server("home").accessToken, Accept: "application/json" };
  const sections = await (await fetch(`${base}/library/sections`, { headers })).json();
  const tv = sections.MediaContainer.Directory.find((d: { type: string }) => d.type === "show").key;
  const show = (await (await fetch(`${base}/library/sections/${tv}/all`, { headers })).json()).MediaContainer.Metadata[0];
  const leaves = (await (await fetch(`${base}/library/metadata/${show.ratingKey}/allLeaves`, { headers })).json()).MediaContainer.Metadata;
  const second = leaves.findIndex((e: { viewOffset?: number }, i: number) => i > 0 && i < leaves.length - 1 && !e.viewOffset);
  assert.ok(second > 0, "the fake's show has an unstarted episode between two others");
  episodes = [leaves[second - 1], leaves[second]].map((e) => ({ id: e.ratingKey, partId: String(e.Media[0].Part[0].id) }));

  // The session has no sound card: SDL's dummy output keeps the clip's audio playing.
  app = await launch({ env: { ...home.env, SDL_AUDIODRIVER: "dummy" } });
  await connectToFake(app, fake);
  await eventually("the home screen, the splash gone", () =>
    app.execute<boolean>(`return !!document.querySelector(".app-shell") && !document.querySelector(".splash")`).then((v) => v || undefined),
  FIRST_SCREEN_SECONDS);
  const origin = (await app.value("plugin:window|inner_position")) as { x: number; y: number };
  const scale = (await app.value("plugin:window|scale_factor")) as number;
  const inner = (await app.value("plugin:window|inner_size")) as { width: number; height: number };
  win = { x: origin.x, y: origin.y, w: inner.width / scale, h: inner.height / scale, scale };
  await xdotool("windowactivate", "--sync", await app.xWindow());
  // A loaded machine can hold a key down long enough for the X server to repeat it.
  await run("xset", ["r", "off"]);
});

after(async () => {
  await app?.close();
  await fake?.stop();
  await home.dispose();
});

test("the controls show on pointer movement and hide again; space pauses; the arrows seek by the step", async () => {
  assert.equal(await act(`await p.play(${JSON.stringify(episodes[0].id)}, { resume: false });`), null);
  await until("the first frame and the clip's length", (v) => v.firstFrame && v.position > 0.3 && Math.round(v.duration) === 20, 60);
  await pictureAt("the clip beneath the player", [[win.w / 2, win.h / 2]]);

  // Each wait starts near the clip's start, well before the credits open Up Next.
  await act(`s.seek(0.5);`);
  await eventually("the controls hidden after stillness", async () => ((await idle()) ? true : undefined), 10);
  // Seen in the page as it happens: a slow machine may read the screen only after they hid.
  await app.execute(`window.__controlsShown = false;
    const player = document.querySelector(".player");
    new MutationObserver(() => { if (!player.classList.contains("idle")) window.__controlsShown = true; }).observe(player, { attributes: true });`);
  await pointTo(win.w / 2, win.h / 2);
  await pointTo(win.w / 2 + 20, win.h / 2 + 10);
  await eventually("the controls shown", async () => ((await app.execute<boolean>("return window.__controlsShown")) ? true : undefined), 5);
  await pointTo(win.w / 2 + 24, win.h / 2 + 12);
  await settled();
  await saveScreenshot("player-screen", win);
  await act(`s.seek(0.5);`);
  await eventually("the controls hidden again", async () => ((await idle()) && (await controlsOpacity()) === "0" ? true : undefined), 10);

  await key("space");
  await until("paused by space", (v) => v.paused);
  assert.equal(await app.value("player_get", { name: "pause" }), true);
  await key("space");
  await until("playing again", (v) => !v.paused);
  await key("space");
  await until("paused", (v) => v.paused);

  await act(`s.seek(4);`);
  await eventually("mpv at 4 s", async () => (Math.abs((await mpvTime()) - 4) < 0.2 ? true : undefined));
  // The default step is 10 s; with Shift a minute, held to the clip's ends.
  const steps: [string, number][] = [["Right", 14], ["Left", 4], ["shift+Left", 0], ["Right", 10]];
  for (const [name, expected] of steps) {
    await key(name);
    await eventually(`${name} to ${expected} s`, async () => (Math.abs((await mpvTime()) - expected) < 0.2 ? true : undefined), 10);
    assert.ok(Math.abs((await view()).position - expected) < 0.2, `the screen's position after ${name}`);
  }
});

test("the seek bar's preview shows the thumbnail for the hovered time", async () => {
  await pointTo(win.w / 2, win.h / 2 - 40);
  const bar = await rectOf(".timeline");
  const since = await fake.lastRequest();
  // Three quarters along the 20 s clip: 15 s, whose thumbnail is the one from 15 s.
  await pointTo(bar.x + bar.width * 0.75, bar.y + bar.height / 2);
  const preview = await eventually("the preview", () =>
    app.execute<{ src: string; loaded: boolean; time: string } | null>(`const box = document.querySelector(".timeline-preview");
      const img = box && box.querySelector("img");
      return img ? { src: img.src, loaded: img.complete && img.naturalWidth > 0, time: box.querySelector(".timeline-preview-time").textContent } : null;`).then((p) => (p?.loaded ? p : undefined)),
  );
  assert.match(preview.src, new RegExp(`/library/parts/${episodes[0].partId}/indexes/sd/15000(\\?|$)`));
  assert.ok(!/X-Plex-Token/i.test(preview.src), "the token stays out of the image's address");
  assert.equal(preview.time, "0:15");
  const asked = await fake.requests({ server: "home", path: `/library/parts/${episodes[0].partId}/indexes/sd/15000`, since });
  assert.equal(asked.length, 1, "the thumbnail came from the server");
  // The chapter under the pointer is named with it: the clip's fourth starts at 15 s.
  assert.equal(await app.execute(`return document.querySelector(".timeline-preview-chapter")?.textContent`), "Part 4");
  await pointTo(win.w / 2, win.h / 3);
  await eventually("the preview gone", async () => ((await app.execute<boolean>(`return !document.querySelector(".timeline-preview")`)) ? true : undefined), 5);
});

/** Playback still runs a while after a press: longer than the 220 ms a click on the picture
 *  waits before it pauses. */
async function stillPlaying(what: string): Promise<void> {
  await sleep(800);
  assert.equal((await view()).paused, false, `${what}: the screen still plays`);
  assert.equal(await app.value("player_get", { name: "pause" }), false, `${what}: mpv still plays`);
}

/** mpv's time shortly after a seek to `target`: there, or a little on while the clip plays. */
const mpvNear = (what: string, target: number) =>
  eventually(what, async () => {
    const time = await mpvTime();
    return time >= target - 0.3 && time < target + 2.5 ? time : undefined;
  }, 10);

test("the seek bar seeks by click and by drag, let go anywhere; a press that ends off its control never pauses", async () => {
  await act(`s.seek(0.5); if (s.paused) s.togglePause();`);
  await until("playing", (v) => !v.paused);
  await pointTo(win.w / 2, win.h / 2);
  await pointTo(win.w / 2 + 10, win.h / 2);
  const bar = await rectOf(".timeline");
  const onBar = (fraction: number) => pointTo(bar.x + bar.width * fraction, bar.y + bar.height / 2);

  // A click a quarter along the 20 s clip.
  await onBar(0.25);
  await xdotool("click", "1");
  await mpvNear("the click's seek to 5 s", 5);
  await stillPlaying("after a click on the bar");

  // A drag let go above the bar, over the picture, seeks to the time under the pointer there.
  await onBar(0.1);
  await xdotool("mousedown", "1");
  await onBar(0.3);
  await pointTo(bar.x + bar.width * 0.5, bar.y - 120);
  await xdotool("mouseup", "1");
  await mpvNear("the drag's seek to 10 s", 10);
  await stillPlaying("after a drag let go above the bar");

  // Past the bar's left end: the start.
  await onBar(0.4);
  await xdotool("mousedown", "1");
  await pointTo(bar.x - 16, bar.y - 60);
  await xdotool("mouseup", "1");
  await mpvNear("the drag's seek to the start", 0);
  await stillPlaying("after a drag let go past the bar's end");

  // A press on a button let go over the picture: no press of the button, no pause.
  const forward = await rectOf('.player-controls button[aria-label="Forward 10 seconds"]');
  const [before, since] = [await mpvTime(), Date.now()];
  await pointTo(forward.x + forward.width / 2, forward.y + forward.height / 2);
  await xdotool("mousedown", "1");
  await pointTo(win.w / 2, win.h / 2);
  await xdotool("mouseup", "1");
  await stillPlaying("after a press on a button let go over the picture");
  const [moved, elapsed] = [(await mpvTime()) - before, (Date.now() - since) / 1000];
  assert.ok(moved < elapsed + 2, `no step forward: ${moved.toFixed(1)} s on in ${elapsed.toFixed(1)} s`);
});

test("a subtitle chosen in the panel shows on the picture", async () => {
  await act(`await s.selectSubtitle("");`);
  await pointTo(win.w / 3, win.h / 3);
  const without = await subtitlesWhilePlaying();

  await act(`if (!s.paused) s.togglePause();`);
  await pointTo(win.w / 3 + 10, win.h / 3);
  await clickOn('.player-controls-right button[aria-label="Audio and subtitles"]');
  await rectOf(".player-panel.tracks");
  await settled();
  await saveScreenshot("player-panel", win);
  // The subtitle column's first English track.
  await eventually("the subtitle options", () =>
    app.execute<boolean>(`const column = [...document.querySelectorAll(".player-panel.tracks .panel-columns > div")].find((d) => d.querySelector("h4")?.textContent === "Subtitles");
      const option = column && [...column.querySelectorAll(".panel-option")].find((b) => /English/.test(b.textContent));
      option?.setAttribute("data-choice", "");
      return !!option;`).then((found) => found || undefined),
  );
  await clickOn(".player-panel.tracks [data-choice]");
  const chosen = await until("a subtitle chosen", (v) => v.subKey !== "" && v.subKey);
  assert.equal(await app.execute(`return document.querySelector(".player-panel.tracks [data-choice]").getAttribute("aria-pressed")`), "true");
  assert.notEqual(await app.value("player_get", { name: "sid" }), false, `mpv shows ${chosen}`);
  await key("Escape");
  await eventually("the panel closed by Escape", async () => ((await app.execute<boolean>(`return !document.querySelector(".player-panel")`)) ? true : undefined), 5);
  assert.equal((await view()).mini, false, "Escape closed the panel only");

  const shown = await subtitlesWhilePlaying();
  assert.ok(without < 20 && shown > 200, `subtitle pixels: ${without} without, ${shown} with the subtitle`);
  await act(`await s.selectSubtitle("");`);
});

test("the skip button shows inside the intro and skips past it", async () => {
  await act(`s.seek(0.5); if (s.paused) s.togglePause();`);
  assert.equal(await app.execute(`return document.querySelector(".skip-button")`), null, "no skip button before the intro");
  const label = await eventually("the skip button", () => app.execute<string | null>(`return document.querySelector(".skip-button")?.textContent ?? null`).then((t) => t ?? undefined), 10);
  assert.equal(label.trim(), "Skip intro");
  // Paused, so a slow machine cannot play past the button before the click lands.
  await act(`if (!s.paused) s.togglePause();`);
  const position = (await until("paused", (v) => v.paused && v)).position;
  assert.ok(position >= 2 && position < 7, `shown at ${position} s, inside the intro from 2 s to 8 s`);
  // WebDriver's click refuses a button that something else covers at its centre.
  const [button] = Object.values(((await app.command("POST", "/elements", { using: "css selector", value: ".skip-button" })) as Record<string, string>[])[0]);
  await app.command("POST", `/element/${button}/click`, {});
  await eventually("past the intro", async () => ((await mpvTime()) >= 7.9 ? true : undefined), 20).catch(async (error) => {
    throw new Error(`${error}: ${JSON.stringify({ view: await view(), mpv: await mpvTime() })}`);
  });
  assert.equal((await view()).paused, true, "a seek, not the clip playing on");
  await eventually("the button gone", async () => ((await app.execute(`return document.querySelector(".skip-button")`)) === null ? true : undefined), 5);
});

test("a real click on Skip intro skips, and playback runs on with the pointer left still", async () => {
  await act(`s.seek(0.5); if (s.paused) s.togglePause();`);
  await until("playing", (v) => !v.paused && v.position < 2);
  await pointTo(win.w / 2, win.h / 2);
  const button = await rectOf(".skip-button");
  await pointTo(button.x + button.width / 2, button.y + button.height / 2);
  await xdotool("click", "1");
  await eventually("past the intro", async () => ((await mpvTime()) >= 7.9 ? true : undefined), 10);
  // Past the controls' 3 s hide delay, the pointer where the button was.
  const skipped = Date.now();
  while (Date.now() - skipped < 4000) await stillPlaying(`${Math.round((Date.now() - skipped) / 1000)} s after the skip`);
  assert.equal(await idle(), true, "the controls hid meanwhile");
});

test("at the episode's end Up Next shows the picture in its frame, counts down and plays the next episode", async () => {
  // Into the credits, which run over the clip's last 5 s; the pointer keeps still from here
  // (any movement stops the countdown).
  // What the countdown shows, sampled in the page while the picture is checked from outside.
  await app.execute(`window.__fills = []; clearInterval(window.__fillTimer);
    window.__fillTimer = setInterval(() => { const fill = document.querySelector(".up-next-fill");
      if (fill) window.__fills.push(parseFloat(fill.style.width)); }, 200);`);
  await act(`s.seek(14); if (s.paused) s.togglePause();`);
  await until("Up Next", (v) => v.postPlay && v.countdown !== null, 15);
  const frame = await rectOf(".up-next-video");
  const inside: [number, number][] = [
    [frame.x + 4, frame.y + 4],
    [frame.x + frame.width / 2, frame.y + frame.height / 2],
    [frame.x + frame.width - 4, frame.y + frame.height - 4],
  ];
  const outside: [number, number][] = [
    [frame.x - 12, frame.y + frame.height / 2],
    [frame.x + frame.width + 12, frame.y + frame.height / 2],
    [frame.x + frame.width / 2, frame.y + frame.height + 12],
    [win.w - 20, win.h / 2],
  ];
  await pictureAt("the picture inside the frame", inside);
  await pictureAt("and nowhere else", outside, false);
  // The page over the picture reaches the screen too: the play button is light grey, or white
  // where the countdown has filled it, never the black beneath the page.
  const play = await rectOf(".up-next-play");
  await eventually("the page's play button on screen", async () => {
    const screen = await screenshot();
    const [x, y] = at(play.x + play.width - 6, play.y + play.height / 2);
    return screen.pixel(x, y).every((c) => c > 140) ? true : undefined;
  }, 10);
  await saveScreenshot("up-next", win);

  await until("the next episode", (v) => v.itemId === episodes[1].id && !v.postPlay && v.firstFrame, 30);
  await until("the next episode playing on", (v) => v.position > 2 && !v.paused, 30);
  await pictureAt("the next episode in the whole window", [[win.w / 2, win.h / 2], [20, win.h / 2]]);
  const fills = await app.execute<number[]>(`clearInterval(window.__fillTimer); return window.__fills`);
  assert.ok(fills.length >= 10 && fills[0] < 20 && fills.at(-1)! > 80, `the play button filled with the countdown: ${fills.map(Math.round)}`);
  assert.ok(fills.every((fill, i) => i === 0 || fill >= fills[i - 1]), "and never emptied");
});

test("Escape and the back button minimize the player to the corner", async () => {
  await eventually("the controls hidden", async () => ((await idle()) ? true : undefined), 10);
  await key("Escape");
  await until("minimized by Escape", (v) => v.mini);
  await app.execute(`return document.querySelector(".player") === null`).then((gone) => assert.equal(gone, true, "the full player left the screen"));
  await act(`await s.expand();`);
  await until("expanded", (v) => !v.mini);
  await pointTo(win.w / 2, win.h / 2);
  await pointTo(win.w / 2 + 15, win.h / 2);
  await clickOn(".player-back");
  await until("minimized by the back button", (v) => v.mini);
  await act(`await s.close();`);
});
