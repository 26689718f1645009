// Playing titles through the page in the real program, against the fake Plex server: the
// picture beneath the page, the reports the server receives, the direct-play fallback, track
// changes, a downloaded file, the mini player, and the upscaling self-check on real libmpv.
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, cpSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, beforeEach, test } from "node:test";
import { FakePlexProcess, type LoggedRequest } from "../support/fake-plex.ts";
import { click, eventually, freshHome, launch, lumaretBin, near, screenshot, xdotool, type Session } from "./desktop.ts";

const clipColour: [number, number, number] = [0xe0, 0x20, 0x80];
const home = freshHome();
// The session has no sound card: SDL's dummy output keeps libmpv's audio tracks playing.
const audio = { SDL_AUDIODRIVER: "dummy" };
// These runs keep libmpv's OpenGL renderer on the session's software rasterizer, where the
// program would otherwise render in software: the upscaling tiers need its shaders. The other
// playback suites cover the software renderer.
const withOpenGl = { ...audio, LUMARET_GPU_SW: "1" };
const downloads = mkdtempSync(join(tmpdir(), "lumaret-page-playback-"));
let fake: FakePlexProcess;
let app: Session;
let token: string;
let movieId: string;
let partId: string;
/** Two neighbouring episodes of the fake's show, the second not its last and not started. */
let episodes: string[];
let at: (x: number, y: number) => [number, number];
let size: { w: number; h: number };

type PlayerView = Record<string, unknown> & {
  position: number;
  duration: number;
  paused: boolean;
  error: string;
  mini: boolean;
  firstFrame: boolean;
  delivery: { mode: string } | null;
  itemId: string | null;
  postPlay: boolean;
  countdown: number | null;
  chapters: number[];
  volume: number;
  muted: boolean;
};

const view = () =>
  app.execute<PlayerView>(`const s = window.__lumaretPlayback.store.getState();
    return { open: s.open, position: s.position, duration: s.duration, paused: s.paused, error: s.error, mini: s.mini, firstFrame: s.firstFrame,
             delivery: s.delivery && { mode: s.delivery.mode }, audioKey: s.audioKey, subKey: s.subKey, quality: s.quality,
             itemId: s.item && s.item.id, postPlay: s.postPlay, countdown: s.countdown, chapters: s.chapters.map((c) => c.time),
             volume: s.volume, muted: s.muted };`);
const mpv = async <T>(name: string) => (await app.value("player_get", { name })) as T;
const query = (entry: LoggedRequest, name: string) => entry.query.find(([k]) => k === name)?.[1];
const act = (script: string) => app.executeAsync(`const done = arguments[arguments.length - 1];
  Promise.resolve((async () => { const p = window.__lumaretPlayback; const s = p.store.getState(); ${script} })()).then(() => done(null), (e) => done(String(e)));`);
const states = (entries: LoggedRequest[]) => entries.map((e) => e.query.find(([k]) => k === "state")?.[1]);
const timeline = () => fake.requests({ server: "home", path: "/:/timeline" });

/**
 * The newest request once the page has nothing under way with the server (read a task after the
 * last settled, whose callbacks may have asked again) and the fake has sent every answer.
 */
async function settled(): Promise<number> {
  const pageQuiet = () => app.executeAsync<boolean>(`const done = arguments[0]; setTimeout(() => done(window.__lumaretPlayback.quiet()), 0);`);
  return eventually("the page and the fake settled", async () => {
    if (!(await pageQuiet())) return undefined;
    const last = await fake.answered();
    return (await pageQuiet()) && (await fake.lastRequest()) === last ? last : undefined;
  }, 120);
}

async function pictureAt(points: [number, number][], shown = true): Promise<void> {
  // The first start also makes the fake's clip and the player; software OpenGL on a busy machine is slow.
  await eventually(`the clip ${shown ? "" : "not "}beneath the page`, async () => {
    const screen = await screenshot();
    return points.every(([x, y]) => near(screen.pixel(...at(x, y)), clipColour, 40) === shown) ? true : undefined;
  }, 90);
}

/** The mini player in its bottom-right corner, in logical pixels of the main window. */
function miniRect() {
  const w = Math.min(Math.max(0.26 * size.w, 300), 440);
  const h = (w * 9) / 16;
  return { left: size.w - 24 - w, top: size.h - 24 - h, w, h };
}

before(async () => {
  fake = await FakePlexProcess.start(["--movies", "4", "--shows", "1"]);
  token = fake.server("home").accessToken;
  const base = fake.uri("home.local");
  const all = await (await fetch(`${base}/library/sections/1/all?X-Plex-Token=${token}`, { headers: { Accept: "application/json" } })).json();
  movieId = all.MediaContainer.Metadata[0].ratingKey;
  partId = String(all.MediaContainer.Metadata[0].Media[0].Part[0].id);
  const shows = await (await fetch(`${base}/library/sections/2/all?X-Plex-Token=${token}`, { headers: { Accept: "application/json" } })).json();
  const leaves = (await (await fetch(`${base}/library/metadata/${shows.MediaContainer.Metadata[0].ratingKey}/allLeaves?X-Plex-Token=${token}`, { headers: { Accept: "application/json" } })).json()).MediaContainer.Metadata;
  const second = leaves.findIndex((e: { viewOffset?: number }, i: number) => i > 0 && i < leaves.length - 1 && !e.viewOffset);
  assert.ok(second > 0, "the fake's show has an unstarted episode between two others");
  episodes = [leaves[second - 1].ratingKey, leaves[second].ratingKey];
  app = await launch({ env: { ...home.env, ...withOpenGl } });
  assert.equal(await act(`await p.connect(${JSON.stringify(base)}, ${JSON.stringify(token)});`), null);
  const origin = (await app.value("plugin:window|inner_position")) as { x: number; y: number };
  const scale = (await app.value("plugin:window|scale_factor")) as number;
  const inner = (await app.value("plugin:window|inner_size")) as { width: number; height: number };
  size = { w: inner.width / scale, h: inner.height / scale };
  at = (x, y) => [origin.x + Math.round(x * scale), origin.y + Math.round(y * scale)];
});

after(async () => {
  await app?.close();
  await fake?.stop();
  await home.dispose();
  rmSync(downloads, { recursive: true, force: true });
});

// Each test starts with no title open, whatever the one before left open (a failed one too). A
// program that has died fails the test it died in, not the later ones that start their own.
beforeEach(async () => {
  if (!app) return;
  const closed = await act(`if (s.open) await s.close();`).catch((error: Error) => {
    if (/invalid session id/.test(error.message)) return null;
    throw error;
  });
  assert.equal(closed, null);
});

test("Play shows the picture beneath the page; pause, seek, the watched mark and close reach the server", async () => {
  assert.equal(await act(`await p.play(${JSON.stringify(movieId)}, { resume: false });`), null);
  await pictureAt([[size.w / 2, size.h / 2], [size.w / 4, size.h / 2]]);
  await eventually("the position advancing", async () => ((await view()).position > 1.5 ? true : undefined));
  assert.equal((await view()).delivery?.mode, "direct");

  await act(`s.togglePause();`);
  await eventually("a paused report", async () => (states(await timeline()).includes("paused") ? true : undefined));
  await act(`s.togglePause(); s.seek(17.3);`);
  await eventually("a playing report after the pause", async () => (states(await timeline()).lastIndexOf("playing") > states(await timeline()).indexOf("paused") ? true : undefined));
  // 90 % of the 20 s clip: one scrobble once the position passes 18 s.
  await eventually("the scrobble", async () => ((await fake.requests({ server: "home", path: "/:/scrobble" })).length > 0 ? true : undefined), 30);

  await act(`await s.close();`);
  await eventually("the stopped report", async () => (states(await timeline()).at(-1) === "stopped" ? true : undefined));
  await pictureAt([[size.w / 2, size.h / 2]], false);
  // Counted once the title's reports are all in: the close and the refresh after it done.
  await settled();
  const scrobbles = await fake.requests({ server: "home", path: "/:/scrobble" });
  assert.equal(scrobbles.length, 1);
  assert.equal(scrobbles[0].query.find(([k]) => k === "key")?.[1], movieId);
});

test("at an episode's end the Up Next countdown starts the next episode, which plays on from its start", async () => {
  // Into the credits (the clip's last 5 s): post-play counts down 8 s, and meanwhile the episode
  // reaches its end, where libmpv holds its last frame paused. What the first episode went
  // through is recorded in the page as it happens: the countdown moves on to the next one
  // whenever it ends, however slowly this side reads.
  await app.execute(`window.__firstEpisode = { counting: false, ended: false };
    window.__firstEpisodeWatch = window.__lumaretPlayback.store.subscribe((s) => {
      if (!s.item || s.item.id !== ${JSON.stringify(episodes[0])}) return;
      if (s.postPlay && s.countdown !== null) window.__firstEpisode.counting = true;
      if (s.ended) window.__firstEpisode.ended = true;
    });`);
  assert.equal(await act(`await p.play(${JSON.stringify(episodes[0])}, { offsetMs: 14000 });`), null);
  await eventually("the next episode", async () => ((await view()).itemId === episodes[1] ? true : undefined), 60);
  const first = await app.execute<{ counting: boolean; ended: boolean }>(`window.__firstEpisodeWatch(); return window.__firstEpisode;`);
  assert.deepEqual(first, { counting: true, ended: true }, "Up Next counted down and the first episode reached its end");
  await eventually("the next episode's position moving", async () => ((await view()).position > 2 ? true : undefined), 30);
  assert.ok((await mpv<number>("time-pos")) > 2, "libmpv plays it too");
  assert.equal(await mpv<boolean>("pause"), false);
  // The first episode's end reached neither the second's watched mark nor its post-play.
  const scrobbled = (await fake.requests({ server: "home", path: "/:/scrobble" })).map((r) => query(r, "key"));
  assert.ok(!scrobbled.includes(episodes[1]), `scrobbles: ${scrobbled}`);
  assert.equal((await view()).postPlay, false);
  await act(`await s.close();`);
});

test("a change of quality mid-title keeps the title's time, chapters, volume and mute; the reports carry the title's position", async () => {
  assert.equal(await act(`await p.play(${JSON.stringify(movieId)}, { resume: false });`), null);
  await eventually("the chapters and the position past 6 s", async () => {
    const now = await view();
    return now.position > 6 && now.chapters.length === 4 ? true : undefined;
  }, 40);
  await act(`s.setVolume(120); s.toggleMute();`);
  await eventually("muted", async () => ((await view()).muted ? true : undefined));
  const before = await view();
  await act(`await s.setQuality("720");`);
  const after = await eventually("the transcode playing on from the switch", async () => {
    const now = await view();
    return now.delivery?.mode === "transcode" && now.firstFrame && now.position > before.position + 1 ? now : undefined;
  }, 60);
  assert.ok(Math.abs(after.duration - 20) < 1, `the clip's duration, not the transcode's rest: ${after.duration}`);
  assert.deepEqual(after.chapters, before.chapters);
  assert.deepEqual([after.volume, after.muted], [120, true]);
  assert.equal(await mpv<boolean>("mute"), true);
  const offset = Number(query((await fake.requests({ server: "home", path: "/video/:/transcode/universal/start.m3u8" })).at(-1)!, "offset"));
  assert.ok(offset >= before.position - 0.1 && offset <= after.position, `the transcode starts where the switch was: ${offset}`);

  const sincePause = await fake.lastRequest();
  await act(`s.togglePause();`);
  const paused = await eventually("a paused report", async () =>
    (await fake.requests({ since: sincePause, server: "home", path: "/:/timeline" })).find((r) => query(r, "state") === "paused"),
  );
  const reported = Number(query(paused, "time"));
  assert.ok(reported >= offset * 1000, `the title's position, not the transcode's: ${reported}`);

  // Before the switch point: the transcode starts again there. Where it plays on from is
  // recorded in the page as it comes, not read later while the clip runs on; every position
  // before the seek lies past the switch point.
  await act(`s.togglePause();`);
  await eventually("playing", async () => ((await view()).paused ? undefined : true));
  await app.execute(`window.__afterSeek = null;
    window.__afterSeekWatch = window.__lumaretPlayback.store.subscribe((s) => {
      if (window.__afterSeek === null && s.firstFrame && s.position > 2.5 && s.position < ${offset}) window.__afterSeek = s.position;
    });`);
  await act(`s.seek(2);`);
  await eventually("a transcode from 2 s", async () => {
    const starts = await fake.requests({ server: "home", path: "/video/:/transcode/universal/start.m3u8" });
    return query(starts.at(-1)!, "offset") === "2.0" ? true : undefined;
  }, 30);
  await eventually("playing on from 2 s", () => app.execute<number | null>("return window.__afterSeek").then((at) => at ?? undefined), 60);
  await app.execute("window.__afterSeekWatch()");
  await act(`await s.close();`);
});

test("a partly watched title resumes where it stopped, as the server kept it", async () => {
  assert.equal(await act(`await p.play(${JSON.stringify(movieId)}, { resume: false });`), null);
  await eventually("the position past 5 s", async () => ((await view()).position > 5 ? true : undefined), 40);
  await act(`s.togglePause();`);
  await eventually("paused", async () => ((await view()).paused ? true : undefined));
  const stoppedAt = (await view()).position;
  await act(`await s.close();`);
  await eventually("the stopped report", async () => (states(await timeline()).at(-1) === "stopped" ? true : undefined));
  const base = fake.uri("home.local");
  const kept = (await (await fetch(`${base}/library/metadata/${movieId}?X-Plex-Token=${token}`, { headers: { Accept: "application/json" } })).json())
    .MediaContainer.Metadata[0];
  assert.ok(Math.abs(kept.viewOffset - stoppedAt * 1000) < 1500, `the server kept ${kept.viewOffset} for ${stoppedAt} s`);

  const since = await fake.lastRequest();
  assert.equal(await act(`await p.play(${JSON.stringify(movieId)});`), null);
  await eventually("playing on from where it stopped", async () => {
    const now = await view();
    return now.firstFrame && now.position > stoppedAt ? true : undefined;
  }, 40);
  assert.ok((await mpv<number>("time-pos")) >= stoppedAt - 1);
  const first = (await fake.requests({ since, server: "home", path: "/:/timeline" }))[0];
  assert.ok(Number(query(first, "time")) >= Math.floor(stoppedAt) * 1000 - 1000, `the first report: ${query(first, "time")}`);
  await act(`await s.close();`);
});

test("a direct play that fails falls back to the transcode with its toast", async () => {
  const since = await fake.lastRequest();
  await fake.addFaults({ target: "home", path: `/library/parts/${partId}/*`, status: 500 });
  try {
    assert.equal(await act(`await p.play(${JSON.stringify(movieId)}, { resume: false });`), null);
    await eventually("the transcode", async () => ((await view()).delivery?.mode === "transcode" ? true : undefined), 40);
    const toasts = await app.execute<string[]>("return window.__lumaretPlayback.toasts");
    assert.ok(toasts.includes("Direct playback failed. Asking Plex to convert this video."), JSON.stringify(toasts));
    await pictureAt([[size.w / 2, size.h / 2]]);
    const start = await fake.requests({ server: "home", path: "/video/:/transcode/universal/start.m3u8" });
    assert.equal(start.at(-1)?.query.find(([k]) => k === "videoResolution")?.[1], "1920x1080");
    await eventually("the position advancing", async () => ((await view()).position > 1 ? true : undefined));
  } finally {
    await fake.control("/faults", undefined, "DELETE");
    await act(`await s.close();`);
  }
  // The stop goes out as the player closes; it is awaited, then counted.
  await eventually("the transcode stopped on the server", async () => ((await fake.requests({ since, server: "home", path: "/video/:/transcode/universal/stop" })).length > 0 ? true : undefined), 30);
  await settled();
  const stops = await fake.requests({ since, server: "home", path: "/video/:/transcode/universal/stop" });
  assert.equal(stops.length, 1, "closing a transcode stops it on the server");
});

test("choosing another audio and subtitle track changes what libmpv plays and is saved to the server", async () => {
  assert.equal(await act(`await p.play(${JSON.stringify(movieId)}, { resume: false });`), null);
  await eventually("the tracks matched to mpv", async () => ((await view()).audioKey === `p${Number(partId) * 10 + 2}` ? true : undefined));
  await eventually("mpv's tracks", async () => ((await app.invoke("player_get", { name: "aid" })).ok ? true : undefined));
  await act(`await s.selectAudio("p${Number(partId) * 10 + 3}"); await s.selectSubtitle("p${Number(partId) * 10 + 5}");`);
  assert.deepEqual(await app.invoke("player_get", { name: "aid" }), { ok: true, value: 2 });
  assert.deepEqual(await app.invoke("player_get", { name: "sid" }), { ok: true, value: 1 });
  const puts = await eventually("both choices saved", async () => {
    const sent = await fake.requests({ server: "home", method: "PUT", path: `/library/parts/${partId}` });
    return sent.length >= 2 ? sent : undefined;
  }, 30);
  assert.deepEqual(puts.map((r) => r.query.filter(([k]) => k !== "X-Plex-Token")), [
    [["allParts", "1"], ["audioStreamID", String(Number(partId) * 10 + 3)]],
    [["allParts", "1"], ["subtitleStreamID", String(Number(partId) * 10 + 5)]],
  ]);
  // The external subtitle is added to mpv from the server.
  await act(`await s.selectSubtitle("p${Number(partId) * 10 + 4}");`);
  await eventually("the external subtitle", async () => {
    const tracks = (await app.invoke("player_get", { name: "track-list" })) as { ok: boolean; value?: { type: string; external: boolean; selected: boolean }[] };
    return tracks.value?.some((t) => t.type === "sub" && t.external && t.selected) ? true : undefined;
  });
  await act(`await s.close();`);
});

// Before the mini player test: its clicks leave the mini page's controls over the picture.
test("a reload of the page stops the title playing in the mini player and takes its picture away", async () => {
  assert.equal(await act(`await p.play(${JSON.stringify(movieId)}, { resume: false });`), null);
  await pictureAt([[size.w / 2, size.h / 2]]);
  await act(`await s.minimize();`);
  const { left, top, w, h } = miniRect();
  const inMini: [number, number][] = [[left + w * 0.2, top + h * 0.3], [left + w * 0.8, top + h * 0.3]];
  await pictureAt(inMini);
  await app.command("POST", "/refresh", {});
  await eventually("the page back", async () => ((await app.execute<boolean>("return Boolean(window.__lumaretPlayback)")) ? true : undefined));
  await eventually("libmpv idle", async () => ((await mpv<boolean>("idle-active")) === true ? true : undefined), 20);
  await pictureAt([...inMini, [size.w / 2, size.h / 2]], false);
  assert.equal(await act(`await p.connect(${JSON.stringify(fake.uri("home.local"))}, ${JSON.stringify(token)});`), null);
});

test("the mini player shows the picture and its buttons act", async () => {
  assert.equal(await act(`await p.play(${JSON.stringify(movieId)}, { resume: false });`), null);
  await pictureAt([[size.w / 2, size.h / 2]]);
  await act(`await s.minimize();`);
  const { left, top, w: mw, h: mh } = miniRect();
  await pictureAt([[left + mw * 0.2, top + mh * 0.3], [left + mw * 0.8, top + mh * 0.3]]);
  await pictureAt([[size.w / 4, size.h / 2]], false);
  // The centre button pauses: it takes a click whether or not the controls' fade-in under the
  // pointer has run.
  const [cx, cy] = at(left + mw / 2, top + mh / 2);
  await xdotool("mousemove", String(cx), String(cy));
  await xdotool("click", "1");
  await eventually("paused from the mini player", async () => ((await view()).paused ? true : undefined));
  await xdotool("click", "--repeat", "2", "--delay", "80", "1");
  await eventually("expanded by a double click", async () => ((await view()).mini === false ? true : undefined));
  await pictureAt([[size.w / 4, size.h / 2]]);
  await act(`await s.close();`);
});

/** Runs `script` in the mini player's page, then goes back to the main page. */
async function onMiniPage<T>(script: string): Promise<T> {
  const main = (await app.command("GET", "/window")) as string;
  const mini = ((await app.command("GET", "/window/handles")) as string[]).find((handle) => handle !== main)!;
  await app.command("POST", "/window", { handle: mini });
  try {
    return await app.execute<T>(script);
  } finally {
    await app.command("POST", "/window", { handle: main });
  }
}

test("a double click expands the mini player when it redraws under the pointer between the press and the release", async () => {
  assert.equal(await act(`await p.play(${JSON.stringify(movieId)}, { resume: false });`), null);
  await pictureAt([[size.w / 4, size.h / 2]]);
  await act(`await s.minimize();`);
  const { left, top, w: mw, h: mh } = miniRect();
  await eventually("the mini page drawn", () => onMiniPage<boolean>(`return !!document.querySelector(".mini-player .mini-caption")`).then((v) => v || undefined));
  await onMiniPage(`window.__pressed = null; window.__moved = false;
    addEventListener("mousemove", () => (window.__moved = true), true);
    addEventListener("mousedown", (event) => (window.__pressed = event.target), true);`);
  // The mini on screen, taking the pointer's events.
  let nudge = 0;
  await eventually("the pointer's moves reaching the mini page", async () => {
    await xdotool("mousemove", ...at(left + mw * 0.2 + (nudge++ % 2), top + mh * 0.3).map(String));
    return (await onMiniPage<boolean>(`return window.__moved`)) || undefined;
  });
  // The first click and the second press, as one double click; the release waits.
  await xdotool("click", "1", "mousedown", "1");
  // What the second press landed on is drawn anew, as a state from the main page does.
  const redrawn = await onMiniPage<boolean>(`const pressed = window.__pressed;
    if (!pressed || pressed === document.documentElement) return false;
    window.__redrawn = { pressed, copy: pressed.cloneNode(true) };
    pressed.replaceWith(window.__redrawn.copy);
    return true;`);
  await xdotool("mouseup", "1");
  assert.ok(redrawn, "the second press reached the mini page");
  await eventually("expanded by the double click", async () => ((await view()).mini === false ? true : undefined));
  await onMiniPage(`window.__redrawn.copy.replaceWith(window.__redrawn.pressed);`);
  await act(`await s.close();`);
});

test("a downloaded file plays with no server request", async () => {
  assert.equal((await view()).open, false, "no title open before the download plays");
  await app.value("download_set_dir", { dir: downloads });
  const base = fake.uri("home.local");
  const raw = (await (await fetch(`${base}/library/metadata/${movieId}?X-Plex-Token=${token}`, { headers: { Accept: "application/json" } })).json())
    .MediaContainer.Metadata[0];
  // A download of another server than the connected one: no report may go anywhere.
  const started = (await app.value("download_start", {
    request: {
      id: "dl-1",
      url: `${base}/library/parts/${partId}/1/file.mkv?X-Plex-Token=${token}`,
      folder: "Movies",
      fileName: "Clip.mkv",
      meta: { serverId: "another-server", ratingKey: movieId, raw: { ...raw, viewOffset: 0 } },
      assets: {},
    },
  })) as { filePath: string };
  await eventually("the download", async () => {
    const list = (await app.value("download_list")) as { id: string; status: string }[];
    return list.find((d) => d.id === "dl-1")?.status === "completed" ? true : undefined;
  });
  // What the home screen itself asks, recorded: its data marked stale (as a close or a scrobble
  // marks it) and the poll's check of the library. It reads them again on its own, during a
  // playback too; nothing else may be asked.
  const before = await settled();
  await app.execute(`window.__lumaretPlayback.refreshLibrary(); document.dispatchEvent(new Event("visibilitychange"));`);
  const since = await settled();
  const homeAsks = new Set((await fake.requests({ since: before })).filter((r) => r.target !== "account").map((r) => r.path));
  assert.ok(homeAsks.has("/library/sections"), `the home screen's requests: ${[...homeAsks].join(", ")}`);
  try {
    assert.equal(await act(`await p.playDownload("dl-1");`), null);
    assert.equal((await view()).delivery?.mode, "local");
    await pictureAt([[size.w / 2, size.h / 2]]);
    await eventually("the position advancing", async () => ((await view()).position > 2 ? true : undefined));
    await act(`s.togglePause();`);
    await eventually("the progress in the record", async () => {
      const list = (await app.value("download_list")) as { id: string; filePath: string; meta: { raw?: { viewOffset?: number } } }[];
      const record = list.find((d) => d.id === "dl-1");
      return record?.filePath === started.filePath && (record.meta.raw?.viewOffset ?? 0) > 1000 ? true : undefined;
    });
    // The player screen draws its loading cover through the connected server's image transcoder.
    const playing = (await fake.requests({ since })).filter((r) => r.target !== "account" && r.path !== "/photo/:/transcode" && !homeAsks.has(r.path));
    assert.deepEqual(playing.map((r) => r.path), []);
  } finally {
    await act(`await s.close();`);
  }
  // Closing marks the library stale, which refreshes what is on screen; it reports nothing.
  await settled();
  const closing = (await fake.requests({ since })).filter((r) => /^\/:\/(timeline|scrobble)|^\/video\/:\/transcode\/|^\/library\/parts\//.test(r.path));
  assert.deepEqual(closing.map((r) => r.path), []);
});

test("a show's page plays its theme quietly; playing a title stops it", async () => {
  type Theme = { path: string; position: number; paused: boolean; volume: number };
  const theme = () => app.execute<Theme>("return window.__lumaretPlayback.theme()");
  await app.execute(`window.__lumaretPlayback.setThemeMusic(true)`);
  await click(app, ".top-bar .tab", "Shows");
  await click(app, ".section-tab", "Library");
  await click(app, ".library-grid .card");
  // Played (the session's audio output may run faster than real time) and faded in to the theme
  // volume setting (30 %, squared) times the volume's (100 %).
  const played = await eventually("the theme played and faded in", async () => {
    const now = await theme();
    return now.position > 0 && Math.abs(now.volume - 0.09) < 0.01 ? now : undefined;
  });
  assert.match(played.path, /^\/library\/metadata\/\d+\/theme\/\d+$/);
  const fetched = await fake.requests({ server: "home", path: played.path });
  assert.ok(fetched.length > 0, "the theme came from the server");
  assert.equal(await act(`await p.play(${JSON.stringify(movieId)}, { resume: false });`), null);
  await eventually("the theme stopped", async () => {
    const now = await theme();
    return now.path === "" && now.paused ? true : undefined;
  }, 15);
  await act(`await s.close();`);
  await app.execute(`window.__lumaretPlayback.setThemeMusic(false)`);
});

async function checkTier(session: Session, tier: string): Promise<string> {
  const run = (script: string) => session.executeAsync(`const done = arguments[arguments.length - 1];
    (async () => { const p = window.__lumaretPlayback; ${script} })().then(() => done(null), (e) => done(String(e)));`);
  // Not awaited in the script: applying shaders before the file starts may take longer than a
  // script may run under software OpenGL. A failed start shows in the store's error.
  await run(`p.setUpscaling(${JSON.stringify(tier)}); void p.play(${JSON.stringify(movieId)}, { resume: false });`);
  // Shaders compile on software OpenGL; the check settles once they run or fail.
  await eventually(`the ${tier} self-check`, async () => {
    const s = await session.execute<{ enhance: { preparing: boolean }; firstFrame: boolean; error: string }>(
      "const s = window.__lumaretPlayback.store.getState(); return { enhance: s.enhance, firstFrame: s.firstFrame, error: s.error };",
    );
    assert.equal(s.error, "");
    return s.firstFrame && !s.enhance.preparing ? true : undefined;
  }, 180);
  const passes = (await session.value("player_get", { name: "vo-passes" })) as { fresh?: { desc: string }[] };
  return (passes.fresh ?? []).map((p) => p.desc).join("\n");
}

test("each upscaling tier runs its passes on the enlarged picture", async () => {
  await app.execute(`localStorage.removeItem("lumaret.warmShaders");`);
  const performance = await checkTier(app, "performance");
  assert.match(performance, /FidelityFX CAS sharpening \(before scaling/);
  assert.match(performance, /debanding/);
  await act(`await s.close();`);
  const balanced = await checkTier(app, "balanced");
  for (const pass of [/Non-local means/, /feature map 1/, /feature map 2/, /feature map reconstruction/, /KrigBilateral/, /FidelityFX CAS sharpening \(after scaling/]) {
    assert.match(balanced, pass);
  }
  const enhance = await app.execute<{ active: string }>("return window.__lumaretPlayback.store.getState().enhance");
  assert.equal(enhance.active, "balanced");
  const warm = await app.execute<string>(`return localStorage.getItem("lumaret.warmShaders")`);
  assert.match(warm, /FSRCNNX_x2_16-0-4-1\.glsl/);
  await act(`await s.close(); p.setUpscaling("off");`);
  const failures = await app.execute<string[]>("return window.__lumaretPlayback.toasts.filter((t) => t.includes('couldn’t start'))");
  assert.deepEqual(failures, []);
});

test("a missing shader file makes the tier fall one down with its message", async () => {
  // A copy of the program whose resource folder lacks the upscaler's file.
  const folder = mkdtempSync(join(tmpdir(), "lumaret-noshader-"));
  copyFileSync(lumaretBin, join(folder, "lumaret"));
  chmodSync(join(folder, "lumaret"), 0o755);
  cpSync(join(dirname(lumaretBin), "shaders"), join(folder, "shaders"), { recursive: true });
  rmSync(join(folder, "shaders", "FSRCNNX_x2_16-0-4-1.glsl"));
  const other = freshHome();
  const session = await launch({ env: { ...other.env, ...withOpenGl }, bin: join(folder, "lumaret") });
  try {
    await session.executeAsync(`const done = arguments[arguments.length - 1];
      window.__lumaretPlayback.connect(${JSON.stringify(fake.uri("home.local"))}, ${JSON.stringify(token)}).then(() => done(null), (e) => done(String(e)));`);
    await checkTier(session, "balanced");
    await eventually("the fallback", async () => {
      const toasts = await session.execute<string[]>("return window.__lumaretPlayback.toasts");
      return toasts.includes("Balanced upscaling couldn’t start. Using Performance.") ? true : undefined;
    }, 60);
    await eventually("performance in effect", async () => {
      const enhance = await session.execute<{ active: string }>("return window.__lumaretPlayback.store.getState().enhance");
      return enhance.active === "performance" ? true : undefined;
    });
  } finally {
    await session.close();
    await other.dispose();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("where the video is drawn in software a chosen tier falls back, step by step, to Off", async () => {
  const other = freshHome();
  const session = await launch({ env: { ...other.env, ...audio } });
  try {
    const run = (script: string) => session.executeAsync(`const done = arguments[arguments.length - 1];
      (async () => { const p = window.__lumaretPlayback; ${script} })().then(() => done(null), (e) => done(String(e)));`);
    assert.equal(await run(`await p.connect(${JSON.stringify(fake.uri("home.local"))}, ${JSON.stringify(token)});`), null);
    assert.equal(await run(`p.setUpscaling("balanced"); await p.play(${JSON.stringify(movieId)}, { resume: false });`), null);
    await eventually("the fallback to Off", async () => {
      const toasts = await session.execute<string[]>("return window.__lumaretPlayback.toasts");
      return toasts.includes("Performance upscaling couldn’t start. Using Off.") ? toasts : undefined;
    }, 60);
    const toasts = await session.execute<string[]>("return window.__lumaretPlayback.toasts");
    assert.ok(toasts.includes("Balanced upscaling couldn’t start. Using Performance."), `toasts: ${toasts}`);
    const state = await session.execute<{ enhance: { active: string; preparing: boolean }; firstFrame: boolean; error: string }>(
      "const s = window.__lumaretPlayback.store.getState(); return { enhance: s.enhance, firstFrame: s.firstFrame, error: s.error };",
    );
    assert.deepEqual([state.enhance.preparing, state.firstFrame, state.error], [false, true, ""], "the title plays on");
  } finally {
    await session.close();
    await other.dispose();
  }
});
