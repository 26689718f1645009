// The player screen in the real program against the fake's clip: the controls' auto-hide, the
// keyboard, the seek bar's preview, a subtitle chosen in the panel, the skip button, Up Next with
// the picture in its frame, and minimizing. Screenshots of the player, a panel and Up Next are
// kept in e2e/artifacts/ for a reviewer.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { after, before, test } from "node:test";
import { FakePlexProcess } from "../support/fake-plex.ts";
import { atRest, connectToFake, eventually, FIRST_SCREEN_SECONDS, freshHome, launch, near, restingRect, saveScreenshot, screenshot, xdotool, type Rect, type Screen, type Session } from "./desktop.ts";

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
/** Waits until the screen's state passes `check`; a failure names the last state read. */
async function until<T>(what: string, check: (v: View) => T | undefined | false, seconds = 60): Promise<T> {
  let last: View | undefined;
  return eventually(what, async () => check((last = await view())) || undefined, seconds).catch((error: Error) => {
    throw new Error(`${error.message}; last seen: ${JSON.stringify(last)}`);
  });
}
const mpvTime = async () => (await app.value("player_get", { name: "time-pos" })) as number;

/** Screen coordinates of a point in the page's CSS pixels. */
const at = (x: number, y: number): [number, number] => [win.x + Math.round(x * win.scale), win.y + Math.round(y * win.scale)];
const isClip = (screen: Screen, x: number, y: number) => near(screen.pixel(...at(x, y)), clipColour, 40);

/** An element's box once it has come to rest, the controls shown: they arrive with transitions, and hidden they sit lower. */
const rectOf = (css: string): Promise<Rect> => restingRect(app, css, 90, `!element.closest(".player.idle .player-bottom")`);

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
const settled = (): Promise<void> => atRest(app, ".player", 60);

/** Takes the pointer out of the window: the page hides its controls then, paused or not. */
async function pointerOut(): Promise<void> {
  const [x, y] = [win.x + Math.round(win.w * win.scale) + 40, win.y + Math.round(win.h * win.scale) / 2];
  const screen = await screenshot();
  assert.ok(x < screen.width, "the screen has room beside the window for the pointer");
  await xdotool("mousemove", String(x), String(y));
  // In these sessions the page was not told that the pointer left for the bare root window: it
  // is told as a browser tells it when the pointer leaves the page.
  await app.execute(`document.documentElement.dispatchEvent(new MouseEvent("mouseleave"));`);
  await eventually("the controls hidden with the pointer out of the window", async () => ((await idle()) && (await controlsOpacity()) === "0" ? true : undefined), 60);
  await settled();
}

/**
 * Brings the player to the same state before every test, whatever an earlier one (a failed one
 * too) left: the first episode open in the full player, no panel, Up Next, subtitle or focused
 * control, sent to `position` and paused or playing there. Paused, the controls stay shown and
 * the clip holds its place, so a step reads no timer of the program's.
 */
async function startFresh({ paused, position = 0.5 }: { paused: boolean; position?: number }): Promise<void> {
  await app.execute(`window.__countdownStopper?.(); window.__countdownStopper = undefined;
    document.activeElement instanceof HTMLElement && document.activeElement.blur();`);
  assert.equal(await act(`if (s.open) await s.close();`), null);
  assert.equal(await act(`await p.play(${JSON.stringify(episodes[0].id)}, { resume: false });`), null);
  await until("the first episode's first frame in the full player", (v) => v.itemId === episodes[0].id && v.firstFrame && !v.mini && !v.postPlay && Math.round(v.duration) === 20, 180);
  assert.equal(await act(`await s.selectSubtitle(""); s.seek(${position}); if (p.store.getState().paused !== ${paused}) s.togglePause();`), null);
  await until(`${paused ? "paused" : "playing"} at ${position} s`, (v) => v.paused === paused && v.position >= position - 0.3 && v.position < position + 3 && v.subKey === "");
  await eventually(`mpv ${paused ? "paused" : "playing"}`, async () => ((await app.value("player_get", { name: "pause" })) === paused ? true : undefined));
}

/**
 * Watches the next release of the pointer; the answer waits until the page has taken it in and
 * then past the page's own 220 ms wait before a click on the picture pauses or plays (a page
 * timer set after the click's runs after it), and gives the screen's and mpv's pause then.
 */
async function watchRelease(): Promise<() => Promise<{ screen: boolean; mpv: boolean }>> {
  await app.execute(`window.__released = false;
    window.addEventListener("pointerup", () => (window.__released = true), { once: true, capture: true });`);
  return async () => {
    await eventually("the page took in the release", async () => ((await app.execute<boolean>("return window.__released")) ? true : undefined), 60);
    await app.executeAsync(`const done = arguments[0]; setTimeout(done, 400);`);
    return { screen: (await view()).paused, mpv: (await app.value("player_get", { name: "pause" })) as boolean };
  };
}

/**
 * Records in the page, as it happens, the first time the controls hide while the first episode
 * plays, with the position then: the credits' Up Next later takes the controls away.
 */
const watchHiding = () =>
  app.execute(`window.__hidden = null;
    const player = document.querySelector(".player");
    const seen = new MutationObserver(() => {
      const s = window.__lumaretPlayback.store.getState();
      if (player.classList.contains("idle") && !s.postPlay) {
        window.__hidden = { paused: s.paused, position: s.position };
        seen.disconnect();
      }
    });
    seen.observe(player, { attributes: true });`);
const hiding = (what: string) =>
  eventually(what, () => app.execute<{ paused: boolean; position: number } | null>("return window.__hidden").then((h) => h ?? undefined), 60);

async function pictureAt(what: string, points: [number, number][], shown = true): Promise<void> {
  await eventually(what, async () => {
    const screen = await screenshot();
    return points.every(([x, y]) => isClip(screen, x, y) === shown) ? true : undefined;
  }, 120);
}

/**
 * Waits for the controls to hide (and, with `faded`, to have faded out) while the clip plays. A
 * busy machine runs the page's hide delay late but plays the clip on time: whenever it nears the
 * credits, whose Up Next would take the controls away, it is sent back to `from`. The pointer
 * must not rest where the seek's spinner shows (the middle): what appears under a still pointer
 * reaches the page as pointer movement.
 */
async function hiddenWhilePlaying(what: string, { faded = false, from = 0.5, nearCredits = 12 } = {}): Promise<void> {
  await eventually(what, async () => {
    if ((await view()).position > nearCredits) assert.equal(await act(`s.seek(${from});`), null);
    return (await idle()) && (!faded || (await controlsOpacity()) === "0") ? true : undefined;
  }, 120);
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

/**
 * Subtitle pixels of the paused clip at 6 s, inside its subtitles' second line (5 s to 7.5 s),
 * the controls hidden: the picture sent there again is drawn with what is chosen now. With a
 * subtitle chosen the count is awaited above `atLeast`; without, read until two screens agree.
 */
async function subtitlesAtSixSeconds(atLeast?: number): Promise<number> {
  assert.equal(await act(`s.seek(6);`), null);
  await until("paused at 6 s", (v) => v.paused && Math.abs(v.position - 6) < 0.3);
  await eventually("mpv at 6 s", async () => (Math.abs((await mpvTime()) - 6) < 0.3 ? true : undefined));
  await pointerOut();
  let last = -1;
  try {
    return await eventually(atLeast === undefined ? "two screens alike" : `more than ${atLeast} subtitle pixels`, async () => {
      const now = subtitlePixels(await screenshot());
      const done = atLeast === undefined ? now === last : now > atLeast;
      last = now;
      return done ? now : undefined;
    }, 60);
  } catch (error) {
    throw new Error(`${(error as Error).message}; last count: ${last}`);
  }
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
  // The picture read paused, so that the credits' Up Next cannot come first.
  await startFresh({ paused: true });
  await pictureAt("the clip beneath the player", [[win.w / 2, win.h / 2]]);

  await pointTo(win.w * 0.2, win.h / 2);
  assert.equal(await act(`s.togglePause();`), null);
  await hiddenWhilePlaying("the controls hidden after stillness");
  // Seen in the page as it happens: a slow machine may read the screen only after they hid.
  await app.execute(`window.__controlsShown = false;
    const player = document.querySelector(".player");
    new MutationObserver(() => { if (!player.classList.contains("idle")) window.__controlsShown = true; }).observe(player, { attributes: true });`);
  await pointTo(win.w * 0.2 + 20, win.h / 2 + 10);
  await pointTo(win.w * 0.2 + 40, win.h / 2 + 20);
  await eventually("the controls shown", async () => ((await app.execute<boolean>("return window.__controlsShown")) ? true : undefined), 60);
  await hiddenWhilePlaying("the controls hidden again", { faded: true });

  await key("space");
  await until("paused by space", (v) => v.paused);
  assert.equal(await app.value("player_get", { name: "pause" }), true);
  await key("space");
  await until("playing again", (v) => !v.paused);
  await key("space");
  await until("paused", (v) => v.paused);
  // Paused, the controls stay shown for the reviewer's screenshot.
  await pointTo(win.w / 2 + 24, win.h / 2 + 12);
  await settled();
  await saveScreenshot("player-screen", win);

  await act(`s.seek(4);`);
  await eventually("mpv at 4 s", async () => (Math.abs((await mpvTime()) - 4) < 0.2 ? true : undefined));
  // The default step is 10 s; with Shift a minute, held to the clip's ends.
  const steps: [string, number][] = [["Right", 14], ["Left", 4], ["shift+Left", 0], ["Right", 10]];
  for (const [name, expected] of steps) {
    await key(name);
    await eventually(`${name} to ${expected} s`, async () => (Math.abs((await mpvTime()) - expected) < 0.2 ? true : undefined), 60);
    assert.ok(Math.abs((await view()).position - expected) < 0.2, `the screen's position after ${name}`);
  }
});

test("the seek bar's preview shows the thumbnail for the hovered time", async () => {
  // Paused: the controls stay shown while the pointer hovers the bar.
  await startFresh({ paused: true });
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
  await eventually("the preview gone", async () => ((await app.execute<boolean>(`return !document.querySelector(".timeline-preview")`)) ? true : undefined), 60);
});

test("the seek bar seeks by click and by drag, let go anywhere; a press that ends off its control neither pauses nor plays", async () => {
  // Paused: the controls stay shown through every press, the clip holds each place it is sent
  // to, and a press that reached the picture's own click would set it playing.
  await startFresh({ paused: true });
  await pointTo(win.w / 2, win.h / 2);
  await pointTo(win.w / 2 + 10, win.h / 2);
  const bar = await rectOf(".timeline");
  const onBar = (fraction: number) => pointTo(bar.x + bar.width * fraction, bar.y + bar.height / 2);
  const mpvAt = (what: string, target: number) => eventually(what, async () => (Math.abs((await mpvTime()) - target) < 0.3 ? true : undefined), 60);
  const stillPaused = (what: string, seen: { screen: boolean; mpv: boolean }) => assert.deepEqual(seen, { screen: true, mpv: true }, `${what}: still paused`);

  // A click a quarter along the 20 s clip.
  await onBar(0.25);
  let released = await watchRelease();
  await xdotool("click", "1");
  stillPaused("after a click on the bar", await released());
  await mpvAt("the click's seek to 5 s", 5);

  // A drag let go above the bar, over the picture, seeks to the time under the pointer there.
  await onBar(0.5);
  released = await watchRelease();
  await xdotool("mousedown", "1");
  await onBar(0.4);
  await pointTo(bar.x + bar.width * 0.3, bar.y - 120);
  await xdotool("mouseup", "1");
  stillPaused("after a drag let go above the bar", await released());
  await mpvAt("the drag's seek to 6 s", 6);

  // Past the bar's left end: the start.
  await onBar(0.4);
  released = await watchRelease();
  await xdotool("mousedown", "1");
  await pointTo(bar.x - 16, bar.y - 60);
  await xdotool("mouseup", "1");
  stillPaused("after a drag let go past the bar's end", await released());
  await mpvAt("the drag's seek to the start", 0);

  // A press on a button let go over the picture: no press of the button, no play.
  const forward = await rectOf('.player-controls button[aria-label="Forward 10 seconds"]');
  const before = await mpvTime();
  await pointTo(forward.x + forward.width / 2, forward.y + forward.height / 2);
  released = await watchRelease();
  await xdotool("mousedown", "1");
  await pointTo(win.w / 2, win.h / 2);
  await xdotool("mouseup", "1");
  stillPaused("after a press on a button let go over the picture", await released());
  const moved = (await mpvTime()) - before;
  assert.ok(Math.abs(moved) < 0.3, `no step forward: ${moved.toFixed(1)} s on`);
});

test("a subtitle chosen in the panel shows on the picture", async () => {
  // Paused inside the subtitles' second line, the controls hidden by the pointer leaving the
  // window: the picture holds still while it is read.
  await startFresh({ paused: true, position: 6 });
  const without = await subtitlesAtSixSeconds();
  assert.ok(without < 20, `subtitle pixels without a subtitle: ${without}`);

  await pointTo(win.w / 3, win.h / 3);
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
  await eventually("the panel closed by Escape", async () => ((await app.execute<boolean>(`return !document.querySelector(".player-panel")`)) ? true : undefined), 60);
  assert.equal((await view()).mini, false, "Escape closed the panel only");

  await subtitlesAtSixSeconds(200);
  await act(`await s.selectSubtitle("");`);
});

test("the skip button shows inside the intro and skips past it", async () => {
  // Paused at each place, so no slow machine plays past the intro before a step reads it.
  await startFresh({ paused: true });
  assert.equal(await app.execute(`return document.querySelector(".skip-button")`), null, "no skip button before the intro");
  await act(`s.seek(3);`);
  await until("paused at 3 s, inside the intro from 2 s to 8 s", (v) => v.paused && Math.abs(v.position - 3) < 0.3);
  const label = await eventually("the skip button", () => app.execute<string | null>(`return document.querySelector(".skip-button")?.textContent ?? null`).then((t) => t ?? undefined), 60);
  assert.equal(label.trim(), "Skip intro");
  // WebDriver's click refuses a button that something else covers at its centre.
  const [button] = Object.values(((await app.command("POST", "/elements", { using: "css selector", value: ".skip-button" })) as Record<string, string>[])[0]);
  await app.command("POST", `/element/${button}/click`, {});
  await eventually("past the intro", async () => ((await mpvTime()) >= 7.9 ? true : undefined), 60).catch(async (error) => {
    throw new Error(`${error}: ${JSON.stringify({ view: await view(), mpv: await mpvTime() })}`);
  });
  assert.equal((await view()).paused, true, "a seek, not the clip playing on");
  await eventually("the button gone", async () => ((await app.execute(`return document.querySelector(".skip-button")`)) === null ? true : undefined), 60);
});

test("a real click on Skip intro skips, and playback runs on with the pointer left still", async () => {
  // Clicked paused, so the button is there whenever the click lands; a click that reached the
  // picture would set the clip playing.
  await startFresh({ paused: true, position: 3 });
  await pointTo(win.w / 2, win.h / 2);
  const button = await rectOf(".skip-button");
  await pointTo(button.x + button.width / 2, button.y + button.height / 2);
  const released = await watchRelease();
  await xdotool("click", "1");
  assert.deepEqual(await released(), { screen: true, mpv: true }, "the click on the button left the clip paused");
  await eventually("past the intro", async () => ((await mpvTime()) >= 7.9 ? true : undefined), 60);

  // Played on from there, the pointer where the button was: the controls hide after their 3 s.
  await watchHiding();
  await act(`s.togglePause();`);
  await hiddenWhilePlaying("the controls hidden with the pointer left still", { from: 8.5 });
  const hidden = await hiding("the controls' hiding recorded");
  assert.equal(hidden.paused, false, "playing when the controls hid");
  assert.ok(hidden.position > 8, `played on past the skip: at ${hidden.position} s when the controls hid`);
});

test("at the episode's end Up Next shows the picture in its frame", async () => {
  await startFresh({ paused: true, position: 14 });
  // The countdown is stopped as it starts, as any input would stop it: Up Next then holds while
  // the screen is read (its play-on is the next test's).
  await app.execute(`window.__countdownStopper = window.__lumaretPlayback.store.subscribe((s) => { if (s.countdown !== null) s.cancelCountdown(); });`);
  await act(`s.togglePause();`);
  await until("Up Next, its countdown stopped", (v) => v.postPlay && v.countdown === null && v.itemId === episodes[0].id);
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
  // The page over the picture reaches the screen too: the play button is light grey, never the
  // black beneath the page.
  const play = await rectOf(".up-next-play");
  await eventually("the page's play button on screen", async () => {
    const screen = await screenshot();
    const [x, y] = at(play.x + play.width - 6, play.y + play.height / 2);
    return screen.pixel(x, y).every((c) => c > 140) ? true : undefined;
  }, 60);
  await saveScreenshot("up-next", win);
  assert.equal((await view()).itemId, episodes[0].id, "Up Next stayed");
});

test("Up Next fills its play button as it counts down, then plays the next episode", async () => {
  await startFresh({ paused: true, position: 14 });
  // The count and the button's fill, recorded in the page as they change. Any pointer movement
  // stops the countdown, and what appears under a still pointer reaches the page as movement:
  // the pointer waits outside the window.
  await xdotool("mousemove", String(win.x + Math.round(win.w * win.scale) + 40), String(win.y + 40));
  await app.execute(`window.__counts = []; window.__fills = [];
    window.__countdownWatch = window.__lumaretPlayback.store.subscribe((s) => {
      if (s.countdown !== null && s.countdown !== window.__counts.at(-1)) window.__counts.push(s.countdown);
    });
    window.__fillWatch = new MutationObserver(() => {
      const fill = document.querySelector(".up-next-fill");
      if (fill) window.__fills.push(parseFloat(fill.style.width));
    });
    window.__fillWatch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["style"] });`);
  await act(`s.togglePause();`);
  await until("the next episode", (v) => v.itemId === episodes[1].id && !v.postPlay && v.firstFrame, 180);
  await until("the next episode playing on", (v) => v.position > 2 && !v.paused);
  // Paused there, so its own credits cannot bring Up Next back while the picture is read.
  await act(`s.togglePause();`);
  await until("the next episode paused", (v) => v.paused && v.itemId === episodes[1].id);
  await pictureAt("the next episode in the whole window", [[win.w / 2, win.h / 2], [20, win.h / 2]]);
  const { counts, fills } = await app.execute<{ counts: number[]; fills: number[] }>(`window.__countdownWatch(); window.__fillWatch.disconnect();
    return { counts: window.__counts, fills: window.__fills };`);
  const shown = `count ${counts.map((c) => c.toFixed(1))}; fill ${fills.map(Math.round)}`;
  assert.ok(counts.length >= 3 && counts[0] === 8 && counts.at(-1) === 0, `counted down from 8 s to 0: ${shown}`);
  assert.ok(counts.every((c, i) => i === 0 || c < counts[i - 1]), `and only down: ${shown}`);
  assert.ok(fills.length >= 2 && fills[0] < 20 && fills.at(-1)! > fills[0], `the play button filled with the countdown: ${shown}`);
  assert.ok(fills.every((fill, i) => i === 0 || fill >= fills[i - 1]), `and never emptied: ${shown}`);
});

test("Escape and the back button minimize the player to the corner", async () => {
  await pointTo(win.w * 0.2, win.h / 2);
  await startFresh({ paused: false });
  await hiddenWhilePlaying("the controls hidden");
  await key("Escape");
  await until("minimized by Escape", (v) => v.mini);
  await app.execute(`return document.querySelector(".player") === null`).then((gone) => assert.equal(gone, true, "the full player left the screen"));
  await act(`await s.expand();`);
  await until("expanded", (v) => !v.mini);
  // Paused, so the controls stay shown for the back button's click.
  await act(`if (!p.store.getState().paused) s.togglePause();`);
  await until("paused", (v) => v.paused);
  await pointTo(win.w / 2, win.h / 2);
  await pointTo(win.w / 2 + 15, win.h / 2);
  await clickOn(".player-back");
  await until("minimized by the back button", (v) => v.mini);
  await act(`await s.close();`);
});
