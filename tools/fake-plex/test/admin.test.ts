import assert from "node:assert/strict";
import { request } from "node:http";
import type { Duplex } from "node:stream";
import { describe, test } from "node:test";
import { control, json, serverToken, uri, useFake } from "./helpers.ts";

const fake = useFake({ library: { seed: 5, movies: 12, shows: 3 } });
const token = () => serverToken(fake(), "home");
const call = (method: string, path: string, listener = "home.local") =>
  json(`${uri(fake(), listener)}${path}`, { method, headers: { "X-Plex-Token": token(), Accept: "application/json" } });
const box = async (path: string) => (await call("GET", path)).body.MediaContainer;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe("server preferences", () => {
  test("a save applies every value or none, and a cleared text is stored empty", async () => {
    await control(fake(), "/reset", {});
    const value = async (id: string) => (await box("/:/prefs")).Setting.find((s: any) => s.id === id).value;
    assert.equal((await call("PUT", "/:/prefs?logDebug=true&TranscoderThrottleBuffer=90&customConnections=")).status, 200);
    assert.deepEqual([await value("logDebug"), await value("TranscoderThrottleBuffer"), await value("customConnections")], [true, 90, ""]);
    assert.equal((await call("PUT", "/:/prefs?logDebug=false&NoSuchPref=1")).status, 400);
    assert.equal((await call("PUT", "/:/prefs?TranscoderThrottleBuffer=lots")).status, 400);
    assert.equal(await value("logDebug"), true, "a refused save changes nothing");
    const writes = fake().log.list({ path: "/:/prefs", method: "PUT" }).map((e) => e.mutation);
    assert.deepEqual(writes, [true, false, false], "only the applied save is marked as a change");
  });

  test("a shared server refuses its administration", async () => {
    const cabin = await json(`${uri(fake(), "cabin.local")}/:/prefs`, { headers: { "X-Plex-Token": serverToken(fake(), "cabin"), Accept: "application/json" } });
    assert.equal(cabin.status, 403);
  });

  test("remote access follows the publish preference and a reachability check", async () => {
    await control(fake(), "/reset", {});
    const status = async () => (await call("GET", "/myplex/account")).body.MyPlex;
    assert.equal((await status()).mappingState, "mapped");
    await call("PUT", "/myplex/refreshReachability");
    assert.equal((await status()).reachabilityPending, true);
    await call("PUT", "/:/prefs?PublishServerOnPlexOnlineKey=false");
    assert.deepEqual([(await status()).mappingState, (await status()).publicPort], ["unknown", 0]);
  });
});

describe("streams and statistics", () => {
  test("a stream stopped with a message leaves the list and enters the history", async () => {
    await control(fake(), "/reset", {});
    const sessions = (await box("/status/sessions")).Metadata;
    assert.ok(sessions.length >= 1);
    const first = sessions[0];
    for (const field of ["Session", "User", "Player"]) assert.equal(typeof first[field], "object", field);
    const id = first.Session.id;
    assert.equal((await call("GET", `/status/sessions/terminate?sessionId=${id}&reason=Bye`)).status, 200);
    assert.ok(!(await box("/status/sessions")).Metadata.some((s: any) => s.Session.id === id));
    assert.equal((await call("GET", `/status/sessions/terminate?sessionId=${id}`)).status, 404);
    const history = await box("/status/sessions/history/all?sort=viewedAt:desc&X-Plex-Container-Size=40&X-Plex-Container-Start=0");
    assert.equal(history.Metadata[0].ratingKey, first.ratingKey);
  });

  test("bandwidth and resources hold a sample for every recent second", async () => {
    const bandwidth = await box("/statistics/bandwidth?timespan=6");
    const seconds = new Set(bandwidth.StatisticsBandwidth.map((e: any) => e.at));
    const now = Math.floor(Date.now() / 1000);
    assert.ok(seconds.has(now - 1) || seconds.has(now - 2), "the newest second is there");
    assert.ok(bandwidth.StatisticsBandwidth.some((e: any) => e.lan === true) && bandwidth.StatisticsBandwidth.some((e: any) => e.lan === false));
    const resources = (await box("/statistics/resources?timespan=6")).StatisticsResources;
    assert.equal(resources.length, 60);
    await sleep(1100);
    const later = (await box("/statistics/resources?timespan=6")).StatisticsResources;
    assert.ok(later.at(-1).at > resources.at(-1).at, "a new sample every second");
  });
});

describe("libraries and activities", () => {
  test("a library made from folders of the server's tree is scanned by an activity that ends", async () => {
    await control(fake(), "/reset", {});
    await control(fake(), "/admin/settings", { activityMs: 400 });
    const root = (await box("/services/browse?includeFiles=0")).Path;
    const media = root.find((p: any) => p.path === "/media");
    const disk = (await box(`${media.key}?includeFiles=0`)).Path.find((p: any) => p.title === "disk1");
    const films = (await box(`${disk.key}?includeFiles=0`)).Path.find((p: any) => p.title === "Films");
    assert.equal(films.path, "/media/disk1/Films");
    const refused = await call("POST", "/library/sections?name=X&type=movie&agent=&scanner=&language=en-US&location=/media/disk1/Films");
    assert.equal(refused.status, 400, "an empty agent is refused");
    const made = await call("POST", `/library/sections?name=My+Films&type=movie&agent=tv.plex.agents.movie&scanner=Plex+Movie&language=en-US&location=${encodeURIComponent(films.path)}&location=/data/movies`);
    assert.equal(made.status, 201);
    const added = (await box("/library/sections")).Directory.find((d: any) => d.title === "My Films");
    assert.deepEqual(added.Location.map((l: any) => l.path), ["/media/disk1/Films", "/data/movies"]);
    assert.equal(added.refreshing, true);
    assert.ok((await box("/activities")).Activity.some((a: any) => a.title === "Scanning My Films"));
    await sleep(500);
    const done = (await box("/library/sections")).Directory.find((d: any) => d.key === added.key);
    assert.equal(done.refreshing, false);
    assert.ok(done.scannedAt > 0);
    assert.equal((await call("DELETE", `/library/sections/${added.key}`)).status, 200);
    assert.ok(!(await box("/library/sections")).Directory.some((d: any) => d.key === added.key));
  });

  test("butler tasks start activities that stop all ends; the update installs", async () => {
    await control(fake(), "/reset", {});
    const tasks = (await call("GET", "/butler")).body.ButlerTasks.ButlerTask;
    assert.ok(tasks.some((t: any) => t.name === "CleanOldBundles" && t.title === undefined));
    assert.equal((await call("POST", "/butler/BackupDatabase")).status, 200);
    assert.equal((await box("/activities")).Activity.length, 1);
    await call("DELETE", "/butler");
    assert.equal((await box("/activities")).size, 0);
    assert.equal((await call("PUT", "/updater/apply")).status, 400, "nothing downloaded yet");
    await call("PUT", "/updater/check?download=1");
    const status = await box("/updater/status");
    assert.deepEqual([status.canInstall, status.Release[0].state], [true, "downloaded"]);
    await call("PUT", "/updater/apply");
    assert.equal((await box("/")).version, status.Release[0].version);
    assert.equal((await box("/updater/status")).Release.length, 0);
  });
});

describe("diagnostics", () => {
  test("logs and databases download as zip files on a signed address", async () => {
    for (const path of ["/diagnostics/logs", "/diagnostics/databases"]) {
      const res = await fetch(`${uri(fake(), "home.local")}${path}?X-Plex-Token=${token()}`);
      const bytes = Buffer.from(await res.arrayBuffer());
      assert.equal(res.headers.get("content-type"), "application/zip");
      assert.equal(bytes.subarray(0, 4).toString("latin1"), "PK\x03\x04", path);
      assert.equal(bytes.readUInt32LE(bytes.length - 22), 0x06054b50, "ends with the central directory");
    }
  });

  test("the log socket sends live lines to its token holder only, and closes on request", async () => {
    await control(fake(), "/reset", {});
    const refused = await openSocket(`/:/websockets/notifications?filters=log&X-Plex-Token=wrong`);
    assert.equal(refused.status, 401);
    const socket = await openSocket(`/:/websockets/notifications?filters=log&X-Plex-Token=${token()}`);
    assert.equal(socket.status, 101);
    await control(fake(), "/admin/log", { level: 3, message: "hello <b>there</b>" });
    const message = JSON.parse(await socket.next!());
    assert.ok(Array.isArray(message.NotificationContainer.LogSentNotification));
    const lines: any[] = [message.NotificationContainer.LogSentNotification[0]];
    while (!lines.some((l) => l.message === "hello <b>there</b>")) lines.push(JSON.parse(await socket.next!()).NotificationContainer.LogSentNotification[0]);
    assert.equal(lines.find((l) => l.message === "hello <b>there</b>").level, 3);
    await json(`${fake().addresses.control}/admin/log?server=home`, { method: "DELETE" });
    await socket.closed;
  });
});

/** A bare WebSocket client: the handshake, then each text frame as it arrives. */
function openSocket(path: string): Promise<{ status: number; next?: () => Promise<string>; closed?: Promise<void> }> {
  const address = new URL(`${uri(fake(), "home.local")}${path}`);
  return new Promise((resolve, reject) => {
    const req = request(address, { headers: { Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13", "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==" } });
    req.on("response", (res) => resolve({ status: res.statusCode ?? 0 }));
    req.on("error", reject);
    req.on("upgrade", (res, socket: Duplex) => {
      let buffer = Buffer.alloc(0);
      const frames: string[] = [];
      let waiting: ((text: string) => void) | null = null;
      const closed = new Promise<void>((done) => socket.on("close", () => done()));
      socket.on("data", (chunk: Buffer) => {
        buffer = Buffer.concat([buffer, chunk]);
        for (;;) {
          if (buffer.length < 2) break;
          let length = buffer[1] & 0x7f;
          let start = 2;
          if (length === 126) {
            length = buffer.readUInt16BE(2);
            start = 4;
          }
          if (buffer.length < start + length) break;
          if ((buffer[0] & 0x0f) === 1) frames.push(buffer.subarray(start, start + length).toString());
          buffer = buffer.subarray(start + length);
        }
        if (waiting && frames.length) {
          const w = waiting;
          waiting = null;
          w(frames.shift()!);
        }
      });
      resolve({
        status: res.statusCode ?? 0,
        closed,
        next: () => (frames.length ? Promise.resolve(frames.shift()!) : new Promise((r) => (waiting = r))),
      });
    });
    req.end();
  });
}
