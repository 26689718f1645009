// `make demo` run as a user runs it: their own home, no XDG folders named, the session's bus and
// keyring. Everything the demo starts keeps to the demo's folder, bus and keyring, so once Ctrl-C
// has stopped it the user's home and keyring are as it found them and nothing of it runs on.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";
import { repoRoot } from "../support/paths.ts";
import { eventually, processesWith, xdotool } from "./desktop.ts";

const run = promisify(execFile);

/** The labels of the keyring items Chromium keeps its own key in (their secrets left out). */
async function chromiumKeys(): Promise<string[]> {
  try {
    const { stdout } = await run("secret-tool", ["search", "--all", "application", "chromium"]);
    return stdout.split("\n").filter((line) => line.startsWith("label = "));
  } catch {
    return []; // secret-tool fails when nothing matches
  }
}

const shown = (title: string) => xdotool("search", "--onlyvisible", "--name", `^${title}$`).catch(() => "");

test("the demo leaves the user's home and keyring as it found them", async () => {
  const root = mkdtempSync(join(tmpdir(), "lumaret-demo-user-"));
  const home = join(root, "home");
  const temp = join(root, "tmp");
  mkdirSync(home);
  mkdirSync(temp);
  const env: NodeJS.ProcessEnv = { ...process.env, HOME: home, TMPDIR: temp, DEMO_MOVIES: "6", DEMO_SHOWS: "1" };
  for (const name of ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) delete env[name];
  // Every process the demo starts inherits its TMPDIR.
  const demoProcesses = () => processesWith(`TMPDIR=${temp}\0`);
  const demo = spawn(`${repoRoot}scripts/demo.sh`, [], { env, detached: true, stdio: "ignore" });
  const ended = new Promise<number | null>((resolve) => demo.once("exit", (code) => resolve(code)));
  try {
    await eventually("the preview in Chromium and the program's window", async () =>
      (await shown("Lumaret - Chromium")) && (await shown("Lumaret")) ? true : undefined,
    90,
    );
    process.kill(-demo.pid!, "SIGINT"); // Ctrl-C in the demo's terminal
    assert.equal(await ended, 0);
    await eventually("the end of every process the demo started", async () => (demoProcesses().length ? undefined : true), 30);

    assert.deepEqual(readdirSync(home), [], "the user's home gained files");
    assert.deepEqual(await chromiumKeys(), [], "the user's keyring gained Chromium's key");
    assert.deepEqual(readdirSync(temp).filter((name) => name.startsWith("lumaret-demo.")), [], "the demo's folder was left");
  } finally {
    if (demo.exitCode === null) process.kill(-demo.pid!, "SIGTERM");
    for (const pid of demoProcesses()) process.kill(pid, "SIGKILL");
    rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
