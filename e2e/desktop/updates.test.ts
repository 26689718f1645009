// The program's own updates in a copy installed with `cmake --install`, against the local update
// server with keys made for this run: checks that find nothing new, a copy that cannot install,
// refused packages, a stalled or trickling download and an unreachable server leave the installed
// tree as it was and say why on the About tab; a newer signed package installs and the program restarts on it, keeping a setting changed
// before.
import assert from "node:assert/strict";
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";
import { promisify } from "node:util";
import { FakePlexProcess } from "../support/fake-plex.ts";
import { repoRoot } from "../support/paths.ts";
import { attach, click, connectToFake, eventually, freshHome, launch, type Session } from "./desktop.ts";

const run = promisify(execFile);
const home = freshHome();
const work = mkdtempSync(join(tmpdir(), "lumaret-update-"));
const prefix = join(work, "prefix");
const appDir = join(prefix, "lib", "lumaret");
const site = join(work, "site");
const tool = `${repoRoot}tools/update-server/make_release.py`;
const buildDir = `${repoRoot}build-dev`;
const nextBin = `${buildDir}/tests/updater/lumaret_next`;
const nextVersion = readFileSync(`${nextBin}.version`, "utf8").trim();
const stallSeconds = 2;

let fake: FakePlexProcess;
let app: Session;
let server: { port: number; process: ChildProcess };
let pubkey = "";
let release: { manifest: any; package: string };
let installed: Map<string, string>;

/** Serves `site` on loopback (on `port` when given, to come back where the program looks). */
async function startUpdateServer(port = 0): Promise<{ port: number; process: ChildProcess }> {
  const child = spawn("python3", [`${repoRoot}tools/update-server/update_server.py`, "--root", site, "--port", String(port)], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const line = await new Promise<string>((resolve, reject) => {
    createInterface({ input: child.stdout! }).once("line", resolve);
    child.once("exit", () => reject(new Error("the update server ended")));
  });
  return { port: Number(/^port (\d+)$/.exec(line)![1]), process: child };
}

async function stopUpdateServer(): Promise<void> {
  if (server.process.exitCode !== null) return;
  const ended = new Promise((r) => server.process.once("exit", r));
  server.process.kill("SIGTERM");
  await ended;
}

/** Every file of the tree with a hash of its content (links as their target). */
function snapshot(folder: string, at = ""): Map<string, string> {
  const files = new Map<string, string>();
  for (const name of readdirSync(join(folder, at))) {
    const path = join(folder, at, name);
    const stat = lstatSync(path);
    if (stat.isSymbolicLink()) files.set(join(at, name), `-> ${readlinkSync(path)}`);
    else if (stat.isDirectory()) for (const [k, v] of snapshot(folder, join(at, name))) files.set(k, v);
    else files.set(join(at, name), `${stat.mode.toString(8)} ${createHash("sha256").update(readFileSync(path)).digest("hex")}`);
  }
  return files;
}

function assertUntouched(what: string): void {
  assert.deepEqual(snapshot(appDir), installed, `${what}: the installed tree is as it was`);
  assert.deepEqual(readdirSync(join(prefix, "lib")), ["lumaret"], `${what}: nothing is left beside it`);
}

/** Puts a manifest and the package it names (changed by `alter`, or sent only in part) where the program looks. */
function offer(
  manifest: object,
  { alter, stall = false, trickle = false }: { alter?: (bytes: Buffer) => void; stall?: boolean; trickle?: boolean } = {},
): void {
  rmSync(site, { recursive: true, force: true });
  mkdirSync(site);
  const bytes = readFileSync(release.package);
  alter?.(bytes);
  const name = join(site, release.package.split("/").pop()!);
  writeFileSync(name, bytes);
  if (stall) writeFileSync(`${name}.stall`, "");
  if (trickle) writeFileSync(`${name}.trickle`, "");
  writeFileSync(join(site, "latest.json"), JSON.stringify(manifest));
}

/** The release's manifest, its package entry changed by `change`. */
function withPackage(change: (entry: { url: string; signature: string }) => void): object {
  const manifest = structuredClone(release.manifest);
  for (const entry of Object.values(manifest.platforms)) change(entry as { url: string; signature: string });
  return manifest;
}

const current = () => readFileSync(join(appDir, ".lumaret-version"), "utf8").trim();
const pageText = () => app.execute<string>("return document.body.innerText");

const yellowChosen = () => app.execute<boolean>(`return document.querySelector("button[role='radio'][aria-label='Yellow']")?.getAttribute("aria-checked") === "true";`);

async function openAbout(): Promise<void> {
  await click(app, "button[aria-label='Settings']");
  await click(app, ".settings-link", "About & updates");
}

/** The About tab's update row once it says `text`. */
async function updateRowSays(text: string, seconds = 60): Promise<string> {
  return eventually(`"${text}" on the About tab`, async () => {
    const row = await app.execute<string>(
      `return [...document.querySelectorAll(".pref")].find((e) => /up to date|is available|Checking…/.test(e.textContent))?.innerText ?? "";`,
    );
    return row.includes(text) ? row : undefined;
  }, seconds);
}

/** A fresh page (the last offer forgotten) on its About tab, whose check after start is to come. */
async function aboutOfFreshPage(): Promise<void> {
  await app.execute("window.beforeReload = true; location.reload(); return true;");
  await eventually("the page loaded again", () =>
    app.execute<boolean>("return !window.beforeReload && !!document.querySelector(\"button[aria-label='Settings']\");").then((v) => v || undefined),
  );
  await openAbout();
}

/** A fresh page whose check after start finds the offer on the site. */
async function offeredAfterStart(version = nextVersion): Promise<void> {
  await aboutOfFreshPage();
  await updateRowSays(`Lumaret ${version} is available`);
}

before(async () => {
  fake = await FakePlexProcess.start();
  await run("cmake", ["--install", buildDir, "--prefix", prefix]);
  installed = snapshot(appDir);
  pubkey = (await run("python3", [tool, "keys", join(work, "keys")])).stdout.trim();
  await run("python3", [tool, "keys", join(work, "other-keys")]);

  server = await startUpdateServer();

  // The later release: the installed tree with the later program in it, stripped as shipped.
  const tree = join(work, "next-tree");
  await run("cp", ["-a", appDir, tree]);
  await run("strip", ["-o", join(tree, "lumaret"), nextBin]);
  const out = join(work, "release");
  await run("python3", [tool, "release", "--keys", join(work, "keys"), "--tree", tree, "--version", nextVersion, "--out", out, "--base-url", `http://127.0.0.1:${server.port}/`]);
  const manifest = JSON.parse(readFileSync(join(out, "latest.json"), "utf8"));
  release = { manifest, package: join(out, readdirSync(out).find((n) => n.endsWith(".tar.gz"))!) };

  // What an update cut short by a crash leaves beside the install.
  mkdirSync(join(prefix, "lib", ".lumaret.update-Ab12Cd", "tree"), { recursive: true });
  writeFileSync(join(prefix, "lib", ".lumaret.update-Ab12Cd", "tree", "lumaret"), "old");

  // The program starts offered its own version.
  offer({ ...withPackage(() => {}), version: current() });
  app = await launch({
    bin: join(prefix, "bin", "lumaret"),
    env: {
      ...home.env,
      LUMARET_TEST_UPDATE_ENDPOINT: `http://127.0.0.1:${server.port}/latest.json`,
      LUMARET_TEST_UPDATE_PUBKEY: pubkey,
      LUMARET_TEST_UPDATE_STALL_SECONDS: String(stallSeconds),
    },
  });
  await connectToFake(app, fake);
});

after(async () => {
  await app?.close();
  if (server) await stopUpdateServer();
  await fake?.stop();
  await home.dispose();
  rmSync(work, { recursive: true, force: true });
});

test("a staging folder that a crash left beside the install goes at start", async () => {
  await eventually("the left-over staging folder gone", async () => (readdirSync(join(prefix, "lib")).length === 1 ? true : undefined), 30);
  assertUntouched("the start");
});

test("the settings open and a changed setting is kept", async () => {
  await click(app, "button[aria-label='Settings']");
  await click(app, ".settings-link", "Audio & subtitles");
  await click(app, "button[role='radio'][aria-label='Yellow']");
  await eventually("Yellow chosen", async () => ((await yellowChosen()) ? true : undefined));
});

test("checks that find nothing newer, refused packages, a stall and an unreachable server change nothing and say why", async () => {
  // The check after start found the running version.
  await openAbout();
  assert.match(await updateRowSays("Last checked", 60), /You’re up to date/);
  assertUntouched("the same version");

  await stopUpdateServer();
  await click(app, "button", "Check now");
  const row = await updateRowSays("Couldn’t check for updates: Could not reach the update server");
  assert.ok(row.includes(`http://127.0.0.1:${server.port}/latest.json`), row);
  assertUntouched("an unreachable server");

  // Back, offering an older version: the check answers, and the failure goes.
  offer({ ...withPackage(() => {}), version: "0.0.1" });
  server = await startUpdateServer(server.port);
  await click(app, "button", "Check now");
  await updateRowSays("Last checked");
  assertUntouched("an older version");

  // A newer version that this copy could not put in its place is not offered: the row says why.
  offer(withPackage(() => {}));
  const mark = join(appDir, ".lumaret-version");
  renameSync(mark, `${mark}.away`);
  const notOffered = `Couldn’t check for updates: Lumaret ${nextVersion} is available, but this copy cannot install it: it was not installed from a package.`;
  try {
    await click(app, "button", "Check now");
    await updateRowSays(notOffered);
    // The check after start, which keeps a failure to check to itself, says it too.
    await aboutOfFreshPage();
    assert.doesNotMatch(await updateRowSays(notOffered), /up to date/);
  } finally {
    renameSync(`${mark}.away`, mark);
  }
  assertUntouched("a copy not installed from a package");

  /** A copy of the package signed with `keys`, and its signature, `comment` as the trusted one. */
  const signed = async (name: string, keys: string, comment?: string) => {
    const copy = join(work, `${name}.tar.gz`);
    copyFileSync(release.package, copy);
    await run("minisign", ["-S", "-s", join(work, keys, "minisign.key"), "-m", copy, ...(comment ? ["-t", comment] : [])]);
    return readFileSync(`${copy}.minisig`).toString("base64");
  };
  const platform = Object.keys(release.manifest.platforms)[0];
  const otherSignature = await signed("other", "other-keys");
  const elsewhere = await signed("elsewhere", "keys", `lumaret ${nextVersion} linux-elsewhere`);
  const mislabelled = await signed("mislabelled", "keys", `lumaret 99.0.0 ${platform}`);
  const stalled = `The update download stalled: less than 1 KB a second arrived for ${stallSeconds} seconds.`;
  const refused: {
    what: string;
    manifest: object;
    alter?: (bytes: Buffer) => void;
    stall?: boolean;
    trickle?: boolean;
    sentence: string;
  }[] = [
    { what: "no signature", manifest: withPackage((entry) => (entry.signature = "")), sentence: "The update has no signature." },
    {
      what: "another key's signature",
      manifest: withPackage((entry) => (entry.signature = otherSignature)),
      sentence: "The update was signed with a key other than this program's.",
    },
    {
      what: "a changed byte",
      manifest: withPackage(() => {}),
      alter: (bytes) => void (bytes[bytes.length >> 1] ^= 0x01),
      sentence: "The update's signature does not match the package.",
    },
    { what: "a stalled download", manifest: withPackage(() => {}), stall: true, sentence: stalled },
    { what: "a download that trickles", manifest: withPackage(() => {}), trickle: true, sentence: stalled },
    {
      what: "a package signed for another system",
      manifest: withPackage((entry) => (entry.signature = elsewhere)),
      sentence: `The update's signature is for “lumaret ${nextVersion} linux-elsewhere”, not for Lumaret ${nextVersion} on ${platform}.`,
    },
    {
      what: "a package that is not the version it was signed as",
      manifest: { ...withPackage((entry) => (entry.signature = mislabelled)), version: "99.0.0" },
      sentence: `The update package holds version ${nextVersion}, not the version its manifest offers.`,
    },
  ];
  for (const { what, manifest, alter, stall, trickle, sentence } of refused) {
    offer(manifest, { alter, stall, trickle });
    await offeredAfterStart((manifest as { version: string }).version);
    await click(app, "button", "Install and restart");
    const said = await updateRowSays("The update couldn’t be installed", 120);
    assert.ok(said.includes(`The update couldn’t be installed: ${sentence}`), `${what}: ${said}`);
    assertUntouched(what);
  }
  // The failure came after the package was verified: the offer stands, and installing it again
  // tries again rather than saying it is no longer offered.
  // The page records each text the row takes, so the new answer is told from the old one.
  await app.execute(`window.__rowTexts = [];
    new MutationObserver(() => window.__rowTexts.push(document.querySelector(".settings-main")?.innerText ?? ""))
      .observe(document.body, { childList: true, subtree: true, characterData: true });
    return null;`);
  await click(app, "button", "Install and restart");
  const again = await eventually("the second try's answer", async () => {
    const texts = await app.execute<string[]>("return window.__rowTexts");
    const cleared = texts.findIndex((text) => !text.includes("The update couldn’t be installed"));
    return cleared >= 0 ? texts.slice(cleared).find((text) => text.includes("The update couldn’t be installed")) : undefined;
  }, 120);
  assert.ok(again.includes(`The update couldn’t be installed: The update package holds version ${nextVersion}`), again);
  assertUntouched("a second try");
});

test("a newer signed package installs and the program restarts on it", async () => {
  offer(withPackage(() => {}));
  await offeredAfterStart();
  const pid = app.pid();
  const before = statSync(`/proc/${pid}/exe`).ino;
  await click(app, "button", "Install and restart");

  // The same process runs the program that is now installed, a new file.
  await eventually("the restart on the new program", async () => {
    const running = statSync(`/proc/${pid}/exe`).ino;
    return running !== before && running === statSync(join(appDir, "lumaret")).ino ? true : undefined;
  }, 120);
  assert.equal(current(), nextVersion);
  assert.deepEqual(readdirSync(join(prefix, "lib")), ["lumaret"], "the old tree is gone");

  app = await attach(app);
  await openAbout();
  await eventually("the new version on screen", async () => ((await pageText()).includes(`Version ${nextVersion}`) ? true : undefined));
  await click(app, ".settings-link", "Audio & subtitles");
  assert.equal(await yellowChosen(), true, "the setting changed before the update is kept");
});
