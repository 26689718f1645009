// The X server going away under the program (the session ending at log-out) ends it as a signal
// does: the exit handlers run (here, the download folder list whose save had failed is saved)
// and the program exits with 0.
import assert from "node:assert/strict";
import type { ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";
import { freshHome, launch, privateXServer, processEnd, type Session } from "./desktop.ts";

const home = freshHome();
let app: Session | undefined;
let started: ChildProcess | undefined;

after(async () => {
  started?.kill("SIGKILL");
  await app?.close();
  await home.dispose();
});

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

  const pid = app.pid();
  server.kill("SIGTERM"); // as at log-out; the server takes its socket with it
  await processEnd(pid);
  assert.equal(await app.exitCode(), 0, "the lost display ended the program as a signal does");
  assert.ok(existsSync(folderList) && readFileSync(folderList, "utf8").includes(folder), "the exit handlers saved the folder list");
});
