// The X server going away under the program (the session ending at log-out) ends it as a signal
// does: the exit handlers run (here, the download folder list whose save had failed is saved,
// and a running download's progress is saved as far as its partial file goes) and the program
// exits with 0.
import assert from "node:assert/strict";
import type { ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";
import { FakePlexProcess } from "../support/fake-plex.ts";
import { eventually, freshHome, launch, privateXServer, processEnd, type Session } from "./desktop.ts";

const home = freshHome();
let app: Session | undefined;
let started: ChildProcess | undefined;
let fake: FakePlexProcess | undefined;

after(async () => {
  started?.kill("SIGKILL");
  await app?.close();
  await fake?.stop();
  await home.dispose();
});

type Record = { id: string; filePath: string; received: number };

/** A film of the fake's server, its signed address and its size. */
async function fakeFilm(): Promise<{ url: string; size: number }> {
  const server = fake!.server("home");
  const get = async (path: string) =>
    (await (await fetch(`${fake!.uri("home.local")}${path}`, { headers: { "X-Plex-Token": server.accessToken, Accept: "application/json" } })).json()) as any;
  const movies = (await get("/library/sections")).MediaContainer.Directory.find((d: any) => d.type === "movie").key;
  const first = (await get(`/library/sections/${movies}/all`)).MediaContainer.Metadata[0];
  const partKey = (await get(`/library/metadata/${first.ratingKey}`)).MediaContainer.Metadata[0].Media[0].Part[0].key;
  const url = `${fake!.uri("home.local")}${partKey}?download=1&X-Plex-Token=${server.accessToken}`;
  const size = Number((await fetch(url, { method: "HEAD" })).headers.get("content-length"));
  return { url, size };
}

test("a lost X display ends the program through its exit handlers, with 0", async () => {
  const { display, server } = await privateXServer("1280x800");
  started = server;
  app = await launch({ env: { ...home.env, DISPLAY: display } });
  const info = (await app.value("app_info")) as { dataDir: string };
  const folderList = join(info.dataDir, "download-folders.json");
  const folder = join(home.root, "Downloads at log-out");
  await app.value("download_set_dir", { dir: folder });
  mkdirSync(`${folderList}.tmp`, { recursive: true }); // the folder list's save cannot write its file
  // The folder list keeps the folders that downloads went to; the transfer itself may fail.
  await app.value("download_start", { request: { id: "at-log-out", url: "http://127.0.0.1:9/film.mkv", folder: "Film", fileName: "film.mkv" } });
  rmSync(`${folderList}.tmp`, { recursive: true });
  assert.ok(!existsSync(folderList) || !readFileSync(folderList, "utf8").includes(folder), "the list was not saved yet");
  // A film held part-way, well after its last save of progress: what its partial file holds is
  // saved as the program ends.
  fake = await FakePlexProcess.start(["--seed", "7", "--movies", "1"]);
  const film = await fakeFilm();
  const held = Math.floor(film.size * 0.9);
  await fake.control("/downloads", { stallAt: held, times: 1 });
  await app.value("download_start", { request: { id: "held", url: film.url, folder: "Held", fileName: "held.mkv" } });
  const listed = async () => ((await app!.value("download_list")) as Record[]).find((r) => r.id === "held");
  await eventually(`the download held at ${held}`, async () => ((await listed())?.received === held ? true : undefined));

  const pid = app.pid();
  server.kill("SIGTERM"); // as at log-out; the server takes its socket with it
  await processEnd(pid);
  assert.equal(await app.exitCode(), 0, "the lost display ended the program as a signal does");
  assert.ok(existsSync(folderList) && readFileSync(folderList, "utf8").includes(folder), "the exit handlers saved the folder list");
  const saved = (JSON.parse(readFileSync(join(info.dataDir, "downloads.json"), "utf8")) as Record[]).find((r) => r.id === "held")!;
  assert.equal(statSync(`${saved.filePath}.part`).size, held, "the partial file holds every byte received");
  assert.equal(saved.received, held, "the record says so");
});
