import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { json, startServer } from "../test/server";
import type { DownloadRecord } from "./downloadsStore";
import { waitFor } from "../test/waitFor";

// A desktop bridge that records every call and lets the test send the native events.
type Answer = (args: Record<string, unknown>) => unknown;
function installBridge(answers: Record<string, Answer> = {}) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  window.__LUMARET__ = {
    label: "main",
    invoke: async (name: string, args?: unknown) => {
      calls.push({ name, args: args as Record<string, unknown> });
      const answer = answers[name];
      return answer ? answer(args as Record<string, unknown>) : null;
    },
    listen: (event: string, handler: (payload: unknown) => void) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
  };
  return {
    calls,
    named: (name: string) => calls.filter((call) => call.name === name).map((call) => call.args),
    emit: (event: string, payload: unknown) => handlers.get(event)?.forEach((handler) => handler(payload)),
    listeners: (event: string) => handlers.get(event)?.size ?? 0,
  };
}

const record = (id: string, status: DownloadRecord["status"], extra: Partial<DownloadRecord> = {}): DownloadRecord => ({
  id, filePath: `/media/${id}.mkv`, total: 100, received: 10, status, error: null,
  meta: { serverId: "m1", serverName: "Den", ratingKey: id.split("-")[1], partKey: `/library/parts/${id}/file.mkv`, raw: { title: `T ${id}` } },
  createdAt: 1, speed: 0, ...extra,
});

const part = (key: string, file: string, container = "mkv") => ({ key, file, container });
const library: Record<string, unknown> = {
  "10": { ratingKey: "10", type: "movie", title: "Night: Two", year: 2019, thumb: "/t/10", art: "/a/10", Extras: { size: 3 }, OnDeck: {},
    Media: [{ container: "avi", Part: [part("/p/1a", "/d/a.avi"), part("/p/1b", "/d/b.avi")] }, { container: "mkv", Part: [part("/p/2", "/data/movies/Film.2019.mkv")] }] },
  "11": { ratingKey: "11", type: "movie", title: "Split", Media: [{ Part: [part("/p/3", "/x/1.mkv"), part("/p/4", "/x/2.mkv")] }] },
  "12": { ratingKey: "12", type: "movie", title: "Empty", Media: [] },
  "13": { ratingKey: "13", type: "movie", title: "Bare", Media: [{ container: "", Part: [part("/p/5", "", "")] }] },
  "14": { ratingKey: "14", type: "movie", title: "Boxed", Media: [{ container: "mp4", Part: [part("/p/6", "", "")] }] },
  "21": { ratingKey: "21", type: "episode", title: "Pilot", grandparentTitle: "A/B", parentIndex: 2, index: 1, thumb: "/t/21",
    grandparentThumb: "/t/show", grandparentArt: "/a/show", viewCount: 1, Media: [{ Part: [part("/p/21", "/tv/ab.s02e01.mp4", "mp4")] }] },
  "22": { ratingKey: "22", type: "episode", title: "Second", grandparentTitle: "A/B", parentIndex: 2, index: 2, Media: [{ Part: [part("/p/22", "/tv/ab.s02e02.mp4")] }] },
};
const leaves: Record<string, string[]> = { "20": ["21", "22"], "30": ["21"], "40": [] };

let plex: Awaited<ReturnType<typeof startServer>>;
beforeAll(async () => {
  const routes: Parameters<typeof startServer>[0] = {};
  for (const [id, item] of Object.entries(library)) {
    routes[`/library/metadata/${id}`] = (_req, res) => json(res, 200, { MediaContainer: { Metadata: [item] } });
  }
  for (const [id, ids] of Object.entries(leaves)) {
    routes[`/library/metadata/${id}/allLeaves`] = (_req, res) => json(res, 200, { MediaContainer: { Metadata: ids.map((k) => library[k]) } });
  }
  routes["/library/metadata/98"] = (_req, res) => json(res, 200, { MediaContainer: {} });
  plex = await startServer(routes);
});
afterAll(() => plex.close());

let bridge: ReturnType<typeof installBridge>;
let mod: typeof import("./downloadsStore");
let toasts: () => { message: string; tone: string }[];
let connect: (machineId?: string | null) => void;

async function load(answers: Record<string, Answer> = {}) {
  vi.resetModules();
  bridge = installBridge({ app_info: () => ({ defaultDownloadDir: "/home/u/Videos/Lumaret" }), download_list: () => [], ...answers });
  vi.doMock("../platform/http", () => ({ httpFetch: (input: string, init?: RequestInit) => fetch(input, init) }));
  mod = await import("./downloadsStore");
  const { useToastStore } = await import("../ui/toasts");
  toasts = () => useToastStore.getState().toasts.map(({ message, tone }) => ({ message, tone }));
  const { useAccountStore } = await import("../account/accountStore");
  const { ServerClient } = await import("../plex/serverClient");
  connect = (machineId = "m1") =>
    useAccountStore.setState({ server: machineId ? new ServerClient(plex.url, "tok", machineId, "Den", true, true) : null });
  connect();
}
const store = () => mod.useDownloadsStore.getState();

beforeEach(() => load());
afterEach(() => {
  delete window.__LUMARET__;
  vi.doUnmock("../platform/http");
});

describe("init and the native events", () => {
  it("hands over the chosen folder, lists the records and subscribes once even when called twice at once", async () => {
    await load({ download_list: () => [record("m1-1", "paused")] });
    localStorage.clear();
    await Promise.all([store().init(), store().init()]);
    await store().init();
    expect(bridge.named("download_set_dir")).toEqual([{ dir: "/home/u/Videos/Lumaret" }]);
    expect(store()).toMatchObject({ ready: true, dir: "/home/u/Videos/Lumaret" });
    expect(store().items.map((r) => r.id)).toEqual(["m1-1"]);
    expect(bridge.listeners("download")).toBe(1);
    expect(bridge.listeners("download-removed")).toBe(1);
  });

  it("uses the folder of the settings and keeps it even when the native side refuses it", async () => {
    await load({ download_set_dir: () => Promise.reject("Cannot use this folder: Permission denied (os error 13)") });
    const { useSettingsStore } = await import("../stores/settingsStore");
    useSettingsStore.getState().set("downloadDir", "/mnt/films");
    await store().init();
    expect(bridge.named("download_set_dir")).toEqual([{ dir: "/mnt/films" }]);
    expect(store()).toMatchObject({ ready: true, dir: "/mnt/films" });
  });

  it("stays unready and subscribes nothing when the list fails, and tries again next time", async () => {
    let fail = true;
    await load({ download_list: () => (fail ? Promise.reject("no list") : []) });
    await expect(store().init()).rejects.toBe("no list");
    expect(store().ready).toBe(false);
    expect(bridge.listeners("download")).toBe(0);
    fail = false;
    await store().init();
    expect(store().ready).toBe(true);
  });

  it("replaces a known record in place, puts a new one in front, drops a removed one, and toasts each outcome once", async () => {
    await load({ download_list: () => [record("m1-1", "downloading"), record("m1-2", "queued")] });
    await store().init();
    bridge.emit("download", record("m1-2", "downloading", { received: 50 }));
    expect(store().items.map((r) => [r.id, r.status])).toEqual([["m1-1", "downloading"], ["m1-2", "downloading"]]);
    bridge.emit("download", record("m1-3", "queued"));
    expect(store().items.map((r) => r.id)).toEqual(["m1-3", "m1-1", "m1-2"]);

    bridge.emit("download", record("m1-1", "completed"));
    bridge.emit("download", record("m1-1", "completed"));
    bridge.emit("download", record("m1-2", "failed", { error: "The transfer ended early. Resume to continue." }));
    bridge.emit("download", record("m1-2", "failed", { error: "The transfer ended early. Resume to continue." }));
    bridge.emit("download", record("m1-3", "failed"));
    bridge.emit("download", record("m1-4", "completed", { meta: null }));
    expect(toasts()).toEqual([
      { message: "Downloaded “T m1-1”", tone: "success" },
      { message: "The transfer ended early. Resume to continue.", tone: "error" },
    ]);

    bridge.emit("download-removed", "m1-3");
    bridge.emit("download-removed", "unknown");
    expect(store().items.map((r) => r.id)).toEqual(["m1-4", "m1-1", "m1-2"]);
  });
});

describe("start", () => {
  const requestOf = () => bridge.named("download_start").map((args) => args.request as Record<string, unknown>);

  it("sends the single-file version with its names, signed address, trimmed metadata and artwork", async () => {
    await store().start({ id: "10" } as never);
    const [request] = requestOf();
    expect(request).toMatchObject({ id: "m1-10", folder: "Night_ Two (2019)", fileName: "Film.2019.mkv" });
    const url = new URL(String(request.url));
    expect([url.pathname, url.searchParams.get("download"), url.searchParams.get("X-Plex-Token")]).toEqual(["/p/2", "1", "tok"]);
    const meta = request.meta as Record<string, unknown>;
    expect(meta).toEqual({
      serverId: "m1", serverName: "Den", ratingKey: "10", partKey: "/p/2",
      raw: expect.objectContaining({ title: "Night: Two", Media: [expect.objectContaining({ container: "mkv" })] }),
    });
    expect(Object.keys(meta.raw as object)).not.toContain("Extras");
    expect(Object.keys(meta.raw as object)).not.toContain("OnDeck");
    const assets = request.assets as Record<string, string>;
    expect(Object.keys(assets).sort()).toEqual(["art", "poster"]);
    expect(new URL(assets.poster).searchParams.get("url")).toBe("/t/10");
    expect(new URL(assets.poster).searchParams.get("width")).toBe("360");
    expect(toasts()).toEqual([{ message: "Downloading “Night: Two”", tone: "success" }]);
  });

  it("places an episode under its show and season with the show's artwork and its own still", async () => {
    await store().start({ id: "21" } as never);
    const [request] = requestOf();
    expect(request).toMatchObject({ id: "m1-21", folder: "A_B/Season 2", fileName: "ab.s02e01.mp4" });
    const assets = request.assets as Record<string, string>;
    const source = (name: string) => new URL(assets[name]).searchParams.get("url");
    expect([source("poster"), source("still"), source("art")]).toEqual(["/t/show", "/t/21", "/a/show"]);
    expect(toasts()).toEqual([{ message: "Downloading “A/B · Pilot”", tone: "success" }]);
  });

  it.each([
    ["11", "This title is split across several files, which Lumaret can’t download yet."],
    ["12", "This title has no downloadable file."],
    ["98", "This title is unavailable."],
    ["99", "This item is no longer available."],
  ])("title %s is refused with its sentence and nothing is sent", async (id, message) => {
    await store().start({ id } as never);
    expect(requestOf()).toEqual([]);
    expect(toasts()).toHaveLength(1);
    expect(toasts()[0]).toMatchObject({ tone: "error" });
    expect(toasts()[0].message).toContain(message);
  });

  it.each([
    ["13", "Bare.mkv"],
    ["14", "Boxed.mp4"],
  ])("a part without a file path names title %s after the title and the best container", async (id, fileName) => {
    await store().start({ id } as never);
    expect(requestOf()[0]).toMatchObject({ fileName });
  });

  it("starts a title again only when its record failed", async () => {
    await load({ download_list: () => [record("m1-10", "paused"), record("m1-21", "failed")] });
    await store().start({ id: "10" } as never);
    await store().start({ id: "21" } as never);
    expect(requestOf().map((request) => request.id)).toEqual(["m1-21"]);
    expect(toasts()[0]).toEqual({ message: "This title is already in Downloads.", tone: "info" });
  });

  it("passes the native refusal on unchanged, and does nothing without a server", async () => {
    await load({ download_start: () => Promise.reject("Choose a download folder first.") });
    await store().start({ id: "10" } as never);
    expect(toasts()).toEqual([{ message: "Choose a download folder first.", tone: "error" }]);
    connect(null);
    await store().start({ id: "10" } as never);
    expect(bridge.named("download_start")).toHaveLength(1);
  });

  it.each([
    ["20", ["m1-22"], "Queued 1 episode for download"],
    ["30", ["m1-21"], "Queued 1 episode for download"],
    ["40", [], "Queued 0 episodes for download"],
  ])("startAll of %s queues the unwatched episodes, or all when none is left", async (id, ids, message) => {
    await store().startAll({ id } as never);
    expect(requestOf().map((request) => request.id)).toEqual(ids);
    expect(toasts()[0]).toEqual({ message, tone: "success" });
  });
});

describe("pause, resume, remove and the folder", () => {
  const list = () => [
    record("m1-1", "paused", { error: "interrupted" }),
    record("m1-2", "paused"),
    record("m2-3", "paused", { error: "interrupted", meta: { serverId: "m2", serverName: "Cabin", partKey: "/p/3" } }),
    record("m1-4", "failed", { error: "interrupted" }),
    record("m1-5", "paused", { error: "interrupted" }),
    record("m1-6", "failed", { meta: { serverId: "m1", serverName: "Den" } }),
  ];

  it("resumes with a freshly signed address only on the record's own server", async () => {
    await load({ download_list: list });
    await store().init();
    await store().resume("m1-2");
    const [args] = bridge.named("download_resume");
    expect(args.id).toBe("m1-2");
    const url = new URL(String(args.url));
    expect([url.pathname, url.searchParams.get("download"), url.searchParams.get("X-Plex-Token")]).toEqual(["/library/parts/m1-2/file.mkv", "1", "tok"]);

    await store().resume("m2-3");
    expect(toasts()).toEqual([{ message: "Connect to Cabin to resume this download.", tone: "error" }]);
    await store().resume("m1-6");
    expect(toasts()[1]).toEqual({ message: mod.noPartKeyMessage, tone: "error" });
    expect(bridge.named("download_resume")).toHaveLength(1);
    connect(null);
    await store().resume("m1-2");
    expect(bridge.named("download_resume")).toHaveLength(1);
  });

  it("resumes at boot only what the last run left unfinished on the connected server", async () => {
    await load({ download_list: list });
    await store().init();
    store().resumeInterrupted();
    await waitFor(() => expect(bridge.named("download_resume").map((args) => args.id)).toEqual(["m1-1", "m1-5"]));
  });

  it("pauses and removes with the files, showing a native refusal", async () => {
    await load({ download_pause: () => Promise.reject("no such job") });
    store().pause("m1-1");
    await store().remove("m1-1");
    expect(bridge.named("download_remove")).toEqual([{ id: "m1-1", deleteFiles: true }]);
    await waitFor(() => expect(toasts()).toEqual([{ message: "no such job", tone: "error" }]));
  });

  it("remembers a folder the native side accepted and keeps the old one when it refuses", async () => {
    const { useSettingsStore } = await import("../stores/settingsStore");
    await store().setDir("/mnt/a");
    expect([useSettingsStore.getState().downloadDir, store().dir]).toEqual(["/mnt/a", "/mnt/a"]);
    await load({ download_set_dir: () => Promise.reject("Cannot use this folder: the folder must be an absolute path.") });
    const settings = (await import("../stores/settingsStore")).useSettingsStore;
    await expect(store().setDir("films")).rejects.toBe("Cannot use this folder: the folder must be an absolute path.");
    expect([settings.getState().downloadDir, store().dir]).toEqual(["/mnt/a", ""]);
  });

  it("names a title's record by its server and its key", async () => {
    await load();
    expect(store().idFor("7")).toBe("m1-7");
    expect(store().idFor("7", "m9")).toBe("m9-7");
    connect(null);
    expect(store().idFor("7")).toBe("offline-7");
  });
});

describe("outside the desktop program", () => {
  it("does nothing at init and says where downloads are available", async () => {
    delete window.__LUMARET__;
    vi.resetModules();
    const { useDownloadsStore } = await import("./downloadsStore");
    const { useToastStore } = await import("../ui/toasts");
    await useDownloadsStore.getState().init();
    await useDownloadsStore.getState().start({ id: "10" } as never);
    expect(useDownloadsStore.getState().ready).toBe(false);
    expect(useToastStore.getState().toasts.map((t) => t.message)).toEqual(["Downloads are available in the Lumaret desktop app."]);
  });
});
