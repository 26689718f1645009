import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installPlayerBridge } from "../test/playerBridge";
import { json, startServer } from "../test/server";
import { movie, movieRaw } from "./fixtures";

type Engine = typeof import("./playerStore") &
  typeof import("./session") &
  typeof import("./reports") &
  typeof import("./nativePlayer") & { account: typeof import("../account/accountStore"); ServerClient: typeof import("../plex/serverClient").ServerClient };

let plex: Awaited<ReturnType<typeof startServer>>;
let timelineAnswer: () => unknown = () => ({ MediaContainer: {} });
let scrobbleStatus = 200;

beforeAll(async () => {
  plex = await startServer({
    "/:/timeline": (_req, res) => json(res, 200, timelineAnswer()),
    "/:/scrobble": (_req, res) => json(res, scrobbleStatus, {}),
    "/library/metadata/101": (_req, res) => json(res, 200, { MediaContainer: { Metadata: [movieRaw()] } }),
    "/video/:/transcode/universal/stop": (_req, res) => json(res, 200, {}),
    "PUT /library/parts/501": (_req, res) => json(res, 200, {}),
  });
});
afterAll(() => plex.close());

let bridge: ReturnType<typeof installPlayerBridge>;
let page: Engine;

async function loadPage(answers: Parameters<typeof installPlayerBridge>[0] = {}) {
  vi.resetModules();
  bridge = installPlayerBridge(answers);
  const account = await import("../account/accountStore");
  const { ServerClient } = await import("../plex/serverClient");
  page = {
    ...(await import("./playerStore")),
    ...(await import("./session")),
    ...(await import("./reports")),
    ...(await import("./nativePlayer")),
    account,
    ServerClient,
  };
  account.useAccountStore.setState({
    server: new ServerClient(plex.url, "srv-token", "machine-1", "Home", true, true),
    connection: { local: true, relay: false },
  });
}

const store = () => page.playerStore.getState();
const mpv = (event: Record<string, unknown>) => bridge.emit("mpv", event);
const property = (name: string, value: unknown) => mpv({ type: "property", name, value });
/** mpv starts the file of the last "loadfile". */
const started = () => mpv({ type: "start-file" });
const requests = (path: string) => plex.log.filter((entry) => entry.path === path);
const settle = () => new Promise((resolve) => setTimeout(resolve, 30));
async function until(what: string, test: () => boolean) {
  for (let i = 0; i < 500; i += 1) {
    if (test()) return;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  throw new Error(`timed out waiting for ${what}: ${JSON.stringify(plex.log.map((r) => [r.path, r.query.get("state")]))} ${JSON.stringify(store().error)}`);
}

beforeEach(async () => {
  plex.log.length = 0;
  timelineAnswer = () => ({ MediaContainer: {} });
  scrobbleStatus = 200;
  await loadPage();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__LUMARET__;
});

describe("play", () => {
  it("runs the native sequence in order and opens the player", async () => {
    await store().play(movie({ viewOffset: 60000 }));
    const names = bridge.calls.map((c) => c.name).filter((n) => n.startsWith("player_") || n === "keep_awake");
    expect(names[0]).toBe("player_init");
    expect(names.indexOf("player_show")).toBeLessThan(names.lastIndexOf("player_command"));
    const sets = bridge.sets().map(([name]) => name);
    expect(sets.slice(0, 5)).toEqual(["pause", "mute", "volume", "speed", "audio-delay"]);
    expect(sets).toContain("force-media-title");
    const load = bridge.commands().find((args) => args[0] === "loadfile")!;
    expect(load[1]).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/library\/parts\/501\/1700000000\/file\.mkv\?X-Plex-Product=Lumaret&/);
    expect(load[1].endsWith("X-Plex-Token=srv-token")).toBe(true);
    expect(load.slice(2)).toEqual(["replace", "-1", "rebase-start-time=yes,start=60.00"]);
    expect(bridge.named("player_init")[0].args).toEqual({ options: { hwdec: "auto-safe", hdr: true, extra: [] } });
    expect(store()).toMatchObject({ open: true, buffering: true, delivery: { mode: "direct", label: "Original" }, subKey: "__init" });
    expect(bridge.named("keep_awake").at(-1)!.args).toEqual({ enabled: true });
    await until("the buffering report", () => requests("/:/timeline").length === 1);
    expect(requests("/:/timeline")[0].query.get("state")).toBe("buffering");
    expect(requests("/:/timeline")[0].query.get("time")).toBe("60000");
    expect(requests("/:/timeline")[0].headers["x-plex-session-identifier"]).toBe(page.session.playerSessionId);
  });

  it("a second play during the first one's metadata fetch leaves only the second's state", async () => {
    const partial = movie({ Marker: undefined });
    const first = store().play(partial);
    const second = store().play(movie({ ratingKey: "202", title: "Second" }));
    await Promise.all([first, second]);
    const loads = bridge.commands().filter((args) => args[0] === "loadfile");
    expect(loads).toHaveLength(1);
    expect(store().item?.title).toBe("Second");
    expect(bridge.named("player_init")).toHaveLength(1);
  });

  it("a failed start becomes the error, and the next play starts the player again", async () => {
    await loadPage({ player_init: () => { throw "libmpv was not found. Reinstall Lumaret to restore video playback."; } });
    await store().play(movie());
    expect(store()).toMatchObject({ open: true, buffering: false, error: "libmpv was not found. Reinstall Lumaret to restore video playback." });
    await store().play(movie());
    expect(bridge.named("player_init")).toHaveLength(2);
  });

  it("transcodes with the chosen tracks, saves the choice and loads with the offset in the URL", async () => {
    await store().play(movie(), { quality: "720", offsetMs: 754260, tracks: { audioKey: "p13", subKey: "" } });
    const put = plex.log.find((entry) => entry.method === "PUT")!;
    expect(put.path).toBe("/library/parts/501");
    expect([...put.query]).toEqual([["allParts", "1"], ["audioStreamID", "13"]]);
    const load = bridge.commands().find((args) => args[0] === "loadfile")!;
    const url = new URL(load[1]);
    expect(url.pathname).toBe("/video/:/transcode/universal/start.m3u8");
    expect(url.searchParams.get("offset")).toBe("754.3");
    expect(url.searchParams.get("audioStreamID")).toBe("13");
    expect(url.searchParams.has("subtitleStreamID")).toBe(false);
    expect(load[4]).toBe("rebase-start-time=no,start=none");
    expect(store().delivery).toMatchObject({ mode: "transcode", label: "720p", session: url.searchParams.get("session") });
    expect(store().audioKey).toBe("p13");
  });

  it("without the desktop shell only says where video plays", async () => {
    vi.resetModules();
    delete window.__LUMARET__;
    const { playerStore } = await import("./playerStore");
    const { useToastStore } = await import("../ui/toasts");
    await playerStore.getState().play(movie());
    expect(useToastStore.getState().toasts.map((t) => [t.message, t.tone])).toEqual([["Video playback is available in the Lumaret desktop app.", "error"]]);
    expect(playerStore.getState().open).toBe(false);
  });
});

describe("events", () => {
  it("are ignored while closed, and feed the record while open", async () => {
    property("time-pos", 12);
    expect(store().position).toBe(0);
    await store().play(movie());
    started();
    property("time-pos", 12.5);
    property("volume", 50);
    property("chapter-list", [{ title: "Intro", time: 0 }]);
    expect(store().chapters).toEqual([]);
    property("chapter-list", [{ title: "Intro", time: 0 }, { title: "00:05:00", time: 300 }]);
    property("chapter-list", [{ title: "Other", time: 0 }, { title: "Two", time: 9 }]);
    property("video-params", { w: 1920, h: 1080, gamma: "bt.1886" });
    property("hwdec-current", null);
    mpv({ type: "playback-restart" });
    expect(store()).toMatchObject({
      position: 12.5,
      volume: 35,
      chapters: [{ title: "Intro", time: 0 }, { title: "Chapter 2", time: 300 }],
      video: { width: 1920, height: 1080, hwdec: "", codec: "" },
      videoGamma: "bt.1886",
      firstFrame: true,
      buffering: false,
    });
    expect(document.documentElement.classList.contains("video-active")).toBe(true);
  });

  it("seek clamps into the title, setVolume follows the curve and saves at most 100", async () => {
    await store().play(movie());
    store().seek(99999);
    store().seek(-5);
    store().setVolume(150);
    const seeks = bridge.commands().filter((args) => args[0] === "seek");
    expect(seeks).toEqual([["seek", "5999.500", "absolute+exact"], ["seek", "0.000", "absolute+exact"]]);
    expect(store().volume).toBe(150);
    expect(bridge.sets().filter(([n]) => n === "volume").at(-1)![1]).toBeCloseTo(131.037, 3);
    const { settings } = await import("../stores/settingsStore");
    expect(settings().volume).toBe(100);
  });

  it("chooses and switches tracks by mpv's container index once the file is loaded", async () => {
    bridge.properties.set("track-list", [
      { id: 1, type: "video", selected: true, codec: "h264", "ff-index": 0 },
      { id: 1, type: "audio", "ff-index": 1, lang: "eng" },
      { id: 2, type: "audio", "ff-index": 2, lang: "fre" },
      { id: 1, type: "sub", "ff-index": 3, lang: "eng" },
    ]);
    const { useSettingsStore } = await import("../stores/settingsStore");
    useSettingsStore.getState().set("audioLanguage", "fre");
    await store().play(movie());
    started();
    mpv({ type: "file-loaded" });
    await until("the tracks", () => store().audioTracks.some((t) => t.mpvId === 2));
    expect(store().audioKey).toBe("p13");
    expect(bridge.sets()).toContainEqual(["aid", 2]);
    expect(bridge.sets()).toContainEqual(["sid", "no"]);
    await store().selectSubtitle("p14");
    expect(bridge.sets()).toContainEqual(["sid", 1]);
    const put = plex.log.filter((entry) => entry.method === "PUT").at(-1)!;
    expect([...put.query]).toEqual([["allParts", "1"], ["subtitleStreamID", "14"]]);
    await store().selectSubtitle("p15");
    const add = bridge.commands().find((args) => args[0] === "sub-add")!;
    expect(add[1]).toBe(`${plex.url}/library/streams/15?X-Plex-Token=srv-token`);
    expect(add.slice(2)).toEqual(["select", "Français", "fre"]);
    property("track-list", [{ id: 7, type: "sub", external: true }]);
    expect(store().subTracks.find((t) => t.key === "p15")!.mpvId).toBe(7);
  });
});

describe("reports", () => {
  it("a termination text ends the playback only after an ordinary answer", async () => {
    timelineAnswer = () => ({ MediaContainer: { terminationText: "The server owner stopped this stream." } });
    await store().play(movie());
    started();
    await until("two reports", () => requests("/:/timeline").length === 2);
    expect(requests("/:/timeline").map((r) => r.query.get("state"))).toEqual(["buffering", "stopped"]);
    expect(store().error).toBe("");
    timelineAnswer = () => ({ MediaContainer: {} });
    property("pause", true);
    await until("armed", () => page.session.timelineArmed);
    timelineAnswer = () => ({ MediaContainer: { terminationText: "The server owner stopped this stream." } });
    property("pause", false);
    await until("termination", () => store().terminated);
    expect(store()).toMatchObject({ error: "The server owner stopped this stream.", buffering: false });
    expect(bridge.commands().at(-1)).toEqual(["stop"]);
    expect(bridge.named("keep_awake").at(-1)!.args).toEqual({ enabled: false });
    await until("the server's record closed", () => requests("/:/timeline").filter((r) => r.query.get("state") === "stopped").length === 2);
  });

  it("reports every 10 s by state, scrobbles once at the threshold, backs off after a failure, stops on close", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    await store().play(movie());
    started();
    await until("first report", () => requests("/:/timeline").length === 1);
    property("pause", true);
    await until("paused report", () => requests("/:/timeline").length === 2);
    vi.advanceTimersByTime(10000);
    await until("periodic report", () => requests("/:/timeline").length === 3);
    expect(requests("/:/timeline").map((r) => r.query.get("state"))).toEqual(["buffering", "paused", "paused"]);

    scrobbleStatus = 500;
    property("time-pos", 5400);
    await until("a scrobble", () => requests("/:/scrobble").length === 1);
    await settle();
    property("time-pos", 5401);
    property("time-pos", 5402);
    await settle();
    expect(requests("/:/scrobble")).toHaveLength(1);
    scrobbleStatus = 200;
    const later = Date.now() + 16000;
    vi.spyOn(Date, "now").mockImplementation(() => later);
    property("time-pos", 5410);
    property("time-pos", 5411);
    await until("the retry", () => requests("/:/scrobble").length === 2);
    property("time-pos", 5500);
    await settle();
    expect(requests("/:/scrobble")).toHaveLength(2);
    expect(Object.fromEntries(requests("/:/scrobble")[1].query)).toEqual({ key: "101", identifier: "com.plexapp.plugins.library" });

    await store().close();
    await until("stopped", () => requests("/:/timeline").some((r) => r.query.get("state") === "stopped"));
    expect(store()).toMatchObject({ open: false, item: null });
    expect(bridge.commands().slice(-1)).toEqual([["stop"]]);
    expect(bridge.named("player_show").at(-1)!.args).toEqual({ visible: false });
  });

  it("a clip sends no report and is never marked watched", async () => {
    await store().play(movie({ type: "clip" }));
    started();
    property("time-pos", 5990);
    await settle();
    expect(requests("/:/timeline")).toHaveLength(0);
    expect(requests("/:/scrobble")).toHaveLength(0);
  });

  it("a downloaded file of another server plays with no server request and keeps its progress in the record", async () => {
    const localAssets = { poster: "/videos/.Harbour Lights.poster.jpg" };
    const record = { id: "d1", filePath: "/videos/Harbour Lights.mkv", status: "completed", meta: { serverId: "other", localAssets, raw: { viewCount: 2 } } };
    await loadPage({ download_list: () => [record] });
    plex.log.length = 0;
    await store().play(movie(), { localFile: record.filePath });
    expect(bridge.commands().find((a) => a[0] === "loadfile")!.slice(1, 3)).toEqual([record.filePath, "replace"]);
    started();
    mpv({ type: "playback-restart" });
    property("time-pos", 30);
    property("pause", true);
    property("time-pos", 5500);
    await until("the two writes", () => bridge.named("download_write_meta").length === 2);
    await settle();
    expect(plex.log).toEqual([]);
    const writes = bridge.named("download_write_meta").map((c) => (c.args.meta as { raw: Record<string, unknown> }).raw);
    expect(writes[0]).toMatchObject({ viewOffset: 30000, viewCount: 2 });
    expect(writes[1]).toMatchObject({ viewOffset: 0, viewCount: 3 });
    expect(writes).toHaveLength(2);
    expect(bridge.named("download_write_meta").map((c) => Object.keys(c.args.meta as object))).toEqual([["serverId", "raw"], ["serverId", "raw"]]);
  });
});

describe("the session's transitions", () => {
  const episode = () => movie({ ratingKey: "202", type: "episode", title: "Pilot", grandparentTitle: "Northern Line", duration: 1320000 });

  it("a new title takes none of the replaced file's events: the movie's position, end and error reach neither the episode nor the server", async () => {
    await store().play(movie());
    started();
    property("time-pos", 2400);
    const playing = store().play(episode());
    await until("the episode current", () => store().item?.id === "202");
    // libmpv still speaks of the movie until the episode's file starts.
    property("time-pos", 2401);
    property("eof-reached", true);
    mpv({ type: "end-file", reason: "error", error: "loading failed" });
    await playing;
    property("time-pos", 2402);
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(requests("/:/scrobble")).toHaveLength(0);
    expect(store()).toMatchObject({ item: { id: "202" }, position: 0, duration: 1320, ended: false, postPlay: false, error: "" });
    // The movie stopped before the episode's settings went out, so its end cannot pause the episode.
    const order = bridge.calls.map((c) => (c.name === "player_command" ? `cmd:${(c.args.args as string[])[0]}` : c.name === "player_set" ? `set:${String(c.args.name)}` : c.name));
    const firstLoad = order.indexOf("cmd:loadfile");
    const stop = order.indexOf("cmd:stop", firstLoad);
    expect(stop).toBeGreaterThan(firstLoad);
    expect(stop).toBeLessThan(order.indexOf("set:pause", firstLoad));
    started();
    property("time-pos", 3);
    expect(store().position).toBe(3);
  });

  it("after a failed file the server stops hearing \"playing\", and hears \"stopped\" at close", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    await store().play(movie(), { quality: "720" });
    started();
    mpv({ type: "end-file", reason: "error", error: "loading failed" });
    await until("the error", () => store().error === "Playback failed: loading failed");
    const heard = requests("/:/timeline").length;
    vi.advanceTimersByTime(30000);
    await settle();
    expect(requests("/:/timeline")).toHaveLength(heard);
    await store().close();
    await until("stopped", () => requests("/:/timeline").at(-1)?.query.get("state") === "stopped");
  });

  it.each([
    ["the file failed", async () => {
      mpv({ type: "end-file", reason: "error", error: "loading failed" });
      await until("the error", () => store().error !== "");
    }],
    ["the server ended it", async () => {
      property("pause", true);
      await until("armed", () => page.session.timelineArmed);
      timelineAnswer = () => ({ MediaContainer: { terminationText: "Stopped by the owner." } });
      property("pause", false);
      await until("the end", () => store().terminated);
      await until("the server's record closed", () => requests("/:/timeline").at(-1)?.query.get("state") === "stopped");
    }],
  ])("once %s, a pause toggled under the error is reported to no one and keeps nothing awake", async (_, end) => {
    await store().play(movie(), { quality: "720" });
    started();
    await end();
    const heard = requests("/:/timeline").length;
    bridge.calls.length = 0;
    property("pause", true);
    property("pause", false);
    await settle();
    expect(requests("/:/timeline")).toHaveLength(heard);
    expect(bridge.named("keep_awake")).toEqual([]);
    expect(store().paused).toBe(false);
  });

  it.each([
    ["its hiding of the mini player", true, (name: string) => name === "mini_hide"],
    ["the player's stop", false, (name: string, args: Record<string, unknown>) => name === "player_command" && (args.args as string[])[0] === "stop"],
    ["its hiding of the video", false, (name: string, args: Record<string, unknown>) => name === "player_show" && args.visible === false],
  ])("a close still waiting on %s leaves a play started meanwhile open, playing and shown", async (_, mini, waitsOn) => {
    let holding = false;
    let release: (value: null) => void = () => {};
    const held = (name: string) => (args: Record<string, unknown>) => {
      if (!holding || !waitsOn(name, args)) return null;
      holding = false;
      return new Promise((resolve) => (release = resolve));
    };
    await loadPage({ mini_hide: held("mini_hide"), player_command: held("player_command"), player_show: held("player_show") });
    await store().play(movie());
    page.playerStore.setState({ mini });
    holding = true;
    const closing = store().close();
    await until("the close waiting", () => !holding);
    await store().play(episode());
    release(null);
    await closing;
    expect(store()).toMatchObject({ open: true, item: { id: "202" }, mini: false });
    expect(bridge.commands().at(-1)![0]).toBe("loadfile");
    expect(bridge.named("player_show").at(-1)!.args).toEqual({ visible: true });
  });

  it("a local play whose record lookup ends after a newer play leaves the newer play its server", async () => {
    let answer: (list: unknown) => void = () => {};
    await loadPage({ download_list: () => new Promise((resolve) => (answer = resolve)) });
    const record = { id: "d1", filePath: "/videos/Harbour Lights.mkv", status: "completed", meta: { serverId: "other", raw: {} } };
    const local = store().play(movie(), { localFile: record.filePath });
    await store().play(episode());
    answer([record]);
    await local;
    started();
    property("pause", true);
    await until("the episode's paused report", () => requests("/:/timeline").some((r) => r.query.get("state") === "paused" && r.query.get("ratingKey") === "202"));
    expect(bridge.commands().filter((a) => a[0] === "loadfile").map((a) => a[1])).not.toContain(record.filePath);
  });

  it("a change of quality keeps the title's timeline, chapters, volume and mute; a seek before the transcode's start starts it there", async () => {
    await store().play(movie());
    started();
    property("duration", 6000);
    const chapters = [{ title: "Intro", time: 0 }, { title: "Middle", time: 3000 }];
    property("chapter-list", chapters);
    store().setVolume(150);
    property("mute", true);
    property("time-pos", 1200);
    await store().setQuality("720");
    const loads = () => bridge.commands().filter((a) => a[0] === "loadfile");
    expect(new URL(loads().at(-1)![1]).searchParams.get("offset")).toBe("1200.0");
    const sets = bridge.sets();
    const from = sets.map(([name]) => name).lastIndexOf("pause");
    const sent = Object.fromEntries(sets.slice(from, from + 5));
    expect(sent).toMatchObject({ pause: false, mute: true, speed: 1 });
    expect(sent.volume).toBeCloseTo(131.037, 3);
    // The transcode holds the rest of the title, with the title's timestamps.
    started();
    property("duration", 4800);
    property("time-pos", 1201);
    expect(store()).toMatchObject({ position: 1201, duration: 6000, chapters });
    property("pause", true);
    await until("a paused report at the title's position", () =>
      requests("/:/timeline").some((r) => r.query.get("state") === "paused" && r.query.get("time") === "1201000"),
    );
    store().seek(300);
    await until("the transcode again from 300 s", () => new URL(loads().at(-1)![1]).searchParams.get("offset") === "300.0");
    expect(store().delivery?.mode).toBe("transcode");
  });
});

describe("a restart of the same title", () => {
  it.each([
    ["a seek before the transcode's start", () => store().seekBy(-10)],
    ["another quality", () => void store().setQuality("480")],
    ["another audio track of a transcode", () => void store().selectAudio("p13")],
  ])("by %s keeps the mini player, the pause, the post-play dismissal and the compare switch, and scrobbles no second time", async (_, restart) => {
    const loads = () => bridge.commands().filter((a) => a[0] === "loadfile");
    // Resumed at 90 %: the first position marks the title watched.
    await store().play(movie(), { quality: "720", offsetMs: 5400000 });
    started();
    property("time-pos", 5400);
    await until("the scrobble", () => requests("/:/scrobble").length === 1);
    property("pause", true);
    page.playerStore.setState({ mini: true, postPlayDismissed: true, enhance: { ...store().enhance, bypass: true } });
    bridge.calls.length = 0;
    restart();
    await until("the title loaded again", () => loads().length === 1);
    started();
    property("time-pos", 5420);
    // Long enough for a second scrobble to reach the server.
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(store()).toMatchObject({ mini: true, paused: true, postPlayDismissed: true, enhance: { bypass: true } });
    expect(bridge.named("mini_hide")).toEqual([]);
    expect(bridge.sets().filter(([name]) => name === "pause")).toEqual([["pause", true]]);
    expect(bridge.named("keep_awake").map((c) => c.args.enabled)).not.toContain(true);
    expect(requests("/:/scrobble")).toHaveLength(1);
  });

  it("to another quality that fails before its delivery is settled leaves that quality to be chosen again once the server is back", async () => {
    await store().play(movie());
    started();
    const { server } = page.account.useAccountStore.getState();
    page.account.useAccountStore.setState({ server: null });
    await store().setQuality("720");
    expect(store().error).toBe("“Harbour Lights” is not downloaded, and its server cannot be reached right now. Downloaded titles still play.");
    page.account.useAccountStore.setState({ server });
    bridge.calls.length = 0;
    await store().setQuality("720");
    const loads = bridge.commands().filter((a) => a[0] === "loadfile");
    expect(loads).toHaveLength(1);
    expect(new URL(loads[0][1]).searchParams.get("videoResolution")).toBe("1280x720");
  });
});

describe("direct-play fallback", () => {
  it("replays a failed direct play once as a 1080p transcode; a second failure keeps its error", async () => {
    await store().play(movie());
    started();
    property("time-pos", 42);
    mpv({ type: "end-file", reason: "error", error: "loading failed" });
    await until("the transcode", () => store().delivery?.mode === "transcode");
    await until("its load", () => bridge.commands().filter((a) => a[0] === "loadfile").length === 2);
    started();
    const { useToastStore } = await import("../ui/toasts");
    expect(useToastStore.getState().toasts.map((t) => t.message)).toContain("Direct playback failed. Asking Plex to convert this video.");
    const load = bridge.commands().filter((a) => a[0] === "loadfile").at(-1)!;
    expect(new URL(load[1]).searchParams.get("offset")).toBe("42.0");
    expect(store().quality).toBe("1080");
    mpv({ type: "end-file", reason: "error", error: "loading failed" });
    await until("the error", () => store().error !== "");
    expect(store().error).toBe("Playback failed: loading failed");
    expect(bridge.named("keep_awake").at(-1)!.args).toEqual({ enabled: false });
  });

  it("closing while minimized hides the mini window before stopping", async () => {
    await store().play(movie());
    page.playerStore.setState({ mini: true });
    bridge.calls.length = 0;
    await store().close();
    const order = bridge.calls.map((c) => (c.name === "player_command" ? `cmd:${(c.args.args as string[])[0]}` : c.name));
    expect(order.indexOf("mini_hide")).toBeLessThan(order.indexOf("cmd:stop"));
  });
});

describe("without a server that can be reached", () => {
  const file = "/videos/Harbour Lights.mkv";
  const downloaded = (serverId: string) => ({ id: `${serverId}-101`, filePath: file, status: "completed", meta: { serverId, ratingKey: "101", raw: movieRaw() } });
  const notDownloaded = "“Harbour Lights” is not downloaded, and Home cannot be reached right now. Downloaded titles still play.";

  it.each([
    ["no download", [], notDownloaded],
    ["a download of the same key from another server", [downloaded("other")], notDownloaded],
    ["an unfinished download", [{ ...downloaded("machine-1"), status: "paused" }], notDownloaded],
    ["a completed download", [downloaded("machine-1")], ""],
  ])("on the offline screen, a streamed title with %s asks nothing of the server", async (_, records, error) => {
    await loadPage({ download_list: () => records });
    page.account.useAccountStore.setState({ status: "offline" });
    await store().play(movie());
    expect(store().error).toBe(error);
    const loads = bridge.commands().filter((a) => a[0] === "loadfile").map((a) => a[1]);
    expect(loads).toEqual(error ? [] : [file]);
    if (!error) expect(store().delivery?.mode).toBe("local");
    await settle();
    expect(plex.log.filter((entry) => entry.path !== "/:/timeline")).toEqual([]);
  });

  it.each([
    ["another server's download of its key", ["other"], ""],
    ["its own server's download as well", ["other", "machine-1"], "/videos/machine-1/102.mkv"],
  ])("with no server known and %s on disk, a title asked for after a download plays from its own server's file only", async (_, servers, file) => {
    const record = (serverId: string, ratingKey: string) => ({
      id: `${serverId}-${ratingKey}`, filePath: `/videos/${serverId}/${ratingKey}.mkv`, status: "completed",
      meta: { serverId, ratingKey, raw: movieRaw({ ratingKey, title: `Title ${ratingKey}` }) },
    });
    await loadPage({ download_list: () => [record("machine-1", "101"), ...servers.map((server) => record(server, "102"))] });
    page.account.useAccountStore.setState({ status: "signed-out", server: null });
    const next = movie({ ratingKey: "102", title: "Title 102" });
    const loads = () => bridge.commands().filter((a) => a[0] === "loadfile").map((a) => a[1]);
    // Nothing plays: a key alone names no title.
    await store().play(next);
    expect([loads(), store().error]).toEqual([[], "“Title 102” is not downloaded, and its server cannot be reached right now. Downloaded titles still play."]);

    await store().play(movie(), { localFile: "/videos/machine-1/101.mkv" });
    started();
    await store().play(next, { resume: true });
    expect(loads()).toEqual(["/videos/machine-1/101.mkv", ...(file ? [file] : [])]);
    expect(store().error).toBe(file ? "" : "“Title 102” is not downloaded, and its server cannot be reached right now. Downloaded titles still play.");
  });

  it.each([
    ["says so", [], notDownloaded],
    ["plays on from its download", [downloaded("machine-1")], ""],
  ])("a stream that fails while no connection reaches its server goes offline, converts nothing, and %s", async (_, records, error) => {
    await loadPage({ download_list: () => records });
    const gone = await startServer({});
    await gone.close();
    const server = new page.ServerClient(gone.url, "srv-token", "machine-1", "Home", true, true);
    page.account.useAccountStore.setState({ status: "ready", server });
    await store().play(movie());
    started();
    property("time-pos", 42);
    mpv({ type: "end-file", reason: "error", error: "loading failed" });
    await until("the outcome", () => (error ? store().error !== "" : store().delivery?.mode === "local"));
    expect(store().error).toBe(error);
    expect(page.account.useAccountStore.getState().status).toBe("offline");
    const { useToastStore } = await import("../ui/toasts");
    expect(useToastStore.getState().toasts.map((t) => t.message)).not.toContain("Direct playback failed. Asking Plex to convert this video.");
    const loads = bridge.commands().filter((a) => a[0] === "loadfile");
    expect(loads.slice(1).map((a) => [a[1], a[4]])).toEqual(error ? [] : [[file, "rebase-start-time=yes,start=42.00"]]);
  });
});

describe("a choice made while the last one still restarts the title", () => {
  const media = () => (movieRaw().Media as Record<string, unknown>[])[0];
  const otherVersion = () => ({
    ...media(),
    id: 2,
    Part: [{ ...(media().Part as Record<string, unknown>[])[0], id: 502, key: "/library/parts/502/1700000000/other.mkv" }],
  });
  const twoVersions = () => movie({ Media: [media(), otherVersion()] });
  const query = (url: URL) => Object.fromEntries(["mediaIndex", "videoResolution", "audioStreamID"].map((name) => [name, url.searchParams.get(name)]));

  it.each([
    ["720p, 480p, then 720p again", { quality: "720" }, () => [store().setQuality("480"), store().setQuality("720")],
      { pathname: "/video/:/transcode/universal/start.m3u8", mediaIndex: "0", videoResolution: "1280x720", audioStreamID: "12" }],
    ["the second version, then the first again", { quality: "original" }, () => [store().selectVersion(1), store().selectVersion(0)],
      { pathname: "/library/parts/501/1700000000/file.mkv" }],
    ["the second version, then 480p", { quality: "720" }, () => [store().selectVersion(1), store().setQuality("480")],
      { pathname: "/video/:/transcode/universal/start.m3u8", mediaIndex: "1", videoResolution: "854x480" }],
    ["480p, then the French audio track", { quality: "720" }, () => [store().setQuality("480"), store().selectAudio("p13")],
      { pathname: "/video/:/transcode/universal/start.m3u8", mediaIndex: "0", videoResolution: "854x480", audioStreamID: "13" }],
    ["480p from the original file, then the French audio track", { quality: "original" }, () => [store().setQuality("480"), store().selectAudio("p13")],
      { pathname: "/video/:/transcode/universal/start.m3u8", mediaIndex: "0", videoResolution: "854x480", audioStreamID: "13" }],
  ])("%s: mpv loads the file of every choice together, the last one winning", async (_, start, choose, expected) => {
    // The restart of the first choice waits on its stop of the playing file meanwhile.
    let holding = false;
    let release: (value: null) => void = () => {};
    await loadPage({
      player_command: ({ args }) => {
        if (!holding || (args as string[])[0] !== "stop") return null;
        holding = false;
        return new Promise((resolve) => (release = resolve));
      },
    });
    await store().play(twoVersions(), { ...start, tracks: { audioKey: "p12", subKey: "" } });
    started();
    property("time-pos", 600);
    bridge.calls.length = 0;
    holding = true;
    const choices = choose();
    release(null);
    await Promise.all(choices);
    const loads = bridge.commands().filter((a) => a[0] === "loadfile");
    expect(loads).toHaveLength(1);
    const url = new URL(loads[0][1]);
    const { pathname, ...params } = expected;
    expect(url.pathname).toBe(pathname);
    expect(query(url)).toMatchObject(params);
  });
});
