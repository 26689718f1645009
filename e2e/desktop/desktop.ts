// Drives the real program through WebKitWebDriver (the program's automation switch), and
// reads the X screen for what the page does not see (the video layer beneath it).
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { FakePlexProcess } from "../support/fake-plex.ts";
import { repoRoot } from "../support/paths.ts";
import { crashLines, crashReport, logFolder } from "./crash-records.ts";

const run = promisify(execFile);
/** The program under test: the development build of the tests. */
export const lumaretBin = process.env.LUMARET_BIN ?? `${repoRoot}build-dev/lumaret`;
const wrapper = `${repoRoot}e2e/desktop/run-app.sh`;

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The bound on a start's first screen through the fake: a machine busy on every core has taken minutes. */
export const FIRST_SCREEN_SECONDS = 240;

/** The bound on one page script (a page call through the bridge, a frame awaited). */
const SCRIPT_SECONDS = 120;

/** Waits until `check` gives a value that is not undefined; fails after `seconds`. */
export async function eventually<T>(what: string, check: () => Promise<T | undefined>, seconds = 60): Promise<T> {
  const until = Date.now() + seconds * 1000;
  let last: unknown;
  for (;;) {
    try {
      const value = await check();
      if (value !== undefined) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > until) throw new Error(`${what} did not happen${last ? `: ${String(last)}` : ""}`);
    await sleep(250);
  }
}

/**
 * Reads `read` until `ok` holds of the same answer twice running (a window's size or place comes
 * over several configure events, so one reading may be on its way); fails naming `what` with
 * the last answer.
 */
export async function steady<T>(what: string, read: () => Promise<T>, ok: (value: T) => boolean = () => true, seconds = 30): Promise<T> {
  let last: T | undefined;
  let seen = "nothing read";
  try {
    return await eventually(what, async () => {
      const value = await read();
      const same = last !== undefined && JSON.stringify(value) === JSON.stringify(last);
      last = value;
      seen = JSON.stringify(value);
      return same && ok(value) ? value : undefined;
    }, seconds);
  } catch (error) {
    throw new Error(`${(error as Error).message}; last seen: ${seen}`);
  }
}

/** Waits until process `pid` is gone. */
export async function processEnd(pid: number, seconds = 30): Promise<void> {
  await eventually("the program's end", async () => {
    try {
      process.kill(pid, 0);
      return undefined;
    } catch {
      return true;
    }
  }, seconds);
}

/** The processes whose environment holds `entry` (a "NAME=value\0" line). */
export function processesWith(entry: string): number[] {
  const pids: number[] = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      if (`\0${readFileSync(`/proc/${name}/environ`, "latin1")}`.includes(`\0${entry}`)) pids.push(Number(name));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

/** A private set of XDG folders, as a first start on a fresh machine sees them. */
export function freshHome(): { root: string; env: Record<string, string>; dispose(): Promise<void> } {
  const root = mkdtempSync(join(tmpdir(), "lumaret-desktop-"));
  const env = {
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_STATE_HOME: join(root, "state"),
  };
  // The program's web processes may outlive it and still write their caches here: wait for
  // them (then stop them) before removing the folders.
  const dispose = async () => {
    const users = () => processesWith(`XDG_CACHE_HOME=${env.XDG_CACHE_HOME}\0`);
    const until = Date.now() + 30_000;
    while (users().length > 0 && Date.now() < until) await sleep(250);
    for (const pid of users()) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
    rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  return { root, env, dispose };
}

export type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };

/** Where a session's program records its crashes, the program that reads its dumps, and how many crash lines were there before it started. */
export type CrashWatch = { logs: string; bin: string; seen: number };

export class Session {
  constructor(
    private readonly base: string,
    readonly id: string,
    private readonly driver: ChildProcess,
    readonly exitFile: string,
    readonly crashes: CrashWatch,
  ) {}

  /** The report of the crashes the program recorded since the last report (empty if none); printed at close. */
  crashReport(): string {
    const report = crashReport(this.crashes.logs, this.crashes.bin, this.crashes.seen);
    this.crashes.seen = crashLines(this.crashes.logs).length;
    return report;
  }

  async command(method: string, path: string, body?: unknown): Promise<unknown> {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await res.json()) as { value: unknown };
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.command("POST", "/execute/sync", { script, args }) as Promise<T>;
  }

  /** Runs an async function body; `done` is its last argument. */
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.command("POST", "/execute/async", { script, args }) as Promise<T>;
  }

  /** Which of the files load as images through the local-file scheme. */
  loadsAsImages(paths: string[]): Promise<Record<string, boolean>> {
    return this.executeAsync<Record<string, boolean>>(
      `const [paths, done] = arguments;
       const out = {};
       Promise.all(paths.map((path) => new Promise((resolve) => {
         const img = new Image();
         img.onload = () => { out[path] = true; resolve(); };
         img.onerror = () => { out[path] = false; resolve(); };
         img.src = "asset://localhost/" + encodeURIComponent(path);
       }))).then(() => done(out));`,
      paths,
    );
  }

  /** One page call through the bridge, as the page makes it. */
  invoke(name: string, args: unknown = {}): Promise<Answer> {
    return this.executeAsync<Answer>(
      `const [name, args, done] = arguments;
       window.__LUMARET__.invoke(name, args).then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
      name,
      args,
    );
  }

  async value(name: string, args: unknown = {}): Promise<unknown> {
    const answer = await this.invoke(name, args);
    if (!answer.ok) throw new Error(`${name}: ${JSON.stringify(answer.error)}`);
    return answer.value;
  }

  /** The program's process id. */
  pid(): number {
    return Number(readFileSync(`${this.exitFile}.pid`, "utf8").trim());
  }

  /** The program's main X window. */
  async xWindow(): Promise<string> {
    const pid = this.pid();
    return eventually("the program's X window", async () =>
      (await xdotool("search", "--onlyvisible", "--pid", String(pid), "--name", "^Lumaret$")).split("\n")[0] || undefined,
    );
  }

  /** The program's exit code once it has ended by itself. */
  exitCode(): Promise<number> {
    return eventually("the program's exit", async () =>
      existsSync(this.exitFile) ? Number(readFileSync(this.exitFile, "utf8").trim()) : undefined,
    );
  }

  /** Ends the session and the program; `keepProgram` only lets the driver go. */
  async close({ keepProgram = false } = {}): Promise<void> {
    if (keepProgram) {
      this.driver.kill("SIGKILL");
      return;
    }
    await fetch(`${this.base}/session/${this.id}`, { method: "DELETE" }).catch(() => {});
    this.driver.kill("SIGTERM");
    const ended = () => this.driver.exitCode !== null || this.driver.signalCode !== null;
    await new Promise((r) => (ended() ? r(null) : this.driver.once("exit", r)));
    // The driver ends the program it started; make sure of it, so no window outlives its test.
    let pid: number | undefined;
    try {
      pid = this.pid();
      process.kill(pid, "SIGTERM");
    } catch {
      // already gone
    }
    // A program that died, in the test or on its way out, says so before its home is removed.
    if (pid !== undefined) await processEnd(pid, 60).catch(() => {});
    const report = this.crashReport();
    if (report) process.stderr.write(`${report}\n`);
  }
}

export interface LaunchOptions {
  env?: Record<string, string>;
  args?: string[];
  /** Another build of the program than `lumaretBin`. */
  bin?: string;
}

async function startDriver(env: Record<string, string>): Promise<{ base: string; driver: ChildProcess }> {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, ...env },
    stdio: ["ignore", "ignore", "inherit"],
  });
  const base = `http://127.0.0.1:${port}`;
  await eventually("WebKitWebDriver", async () => ((await fetch(`${base}/status`).catch(() => null))?.ok ? true : undefined), 30);
  return { base, driver };
}

/** Creates a session: WebKitWebDriver starts the program with its arguments. */
export async function newSession(base: string, args: string[]): Promise<{ ok: boolean; value: any }> {
  const res = await fetch(`${base}/session`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: wrapper, args } } },
    }),
  });
  return { ok: res.ok, value: ((await res.json()) as { value: unknown }).value };
}

/** Starts the program with its automation switch and waits for its page to be on screen. */
export async function launch(options: LaunchOptions = {}): Promise<Session> {
  const exitDir = mkdtempSync(join(tmpdir(), "lumaret-exit-"));
  const exitFile = join(exitDir, "code");
  const env = { ...options.env, LUMARET_BIN: options.bin ?? lumaretBin, LUMARET_EXIT_FILE: exitFile };
  const logs = logFolder(env);
  const crashes = { logs, bin: env.LUMARET_BIN, seen: crashLines(logs).length };
  const { base, driver } = await startDriver(env);
  const created = await newSession(base, ["--automation", ...(options.args ?? [])]);
  if (!created.ok) {
    driver.kill("SIGTERM");
    throw new Error(`no session: ${JSON.stringify(created.value)}`);
  }
  const session = new Session(base, created.value.sessionId as string, driver, exitFile, crashes);
  try {
    // A page call on a machine busy on every core can take longer than WebDriver's default 30 s per script.
    await session.command("POST", "/timeouts", { script: SCRIPT_SECONDS * 1000 });
    await eventually("the page's bridge", () => session.execute<boolean>("return document.readyState === 'complete' && !!window.__LUMARET__").then((v) => v || undefined));
    await eventually("the main window on screen", async () => ((await session.value("plugin:window|is_visible")) ? true : undefined));
  } catch (error) {
    // No test holds this session to close it: a program that died starting says so here.
    await session.close();
    throw error;
  }
  return session;
}

/**
 * A session with the program of `session` after it restarted itself: the same process runs
 * again with its automation switch and serves automation where the first driver found it.
 */
export async function attach(session: Session): Promise<Session> {
  const pid = session.pid();
  // Right after the exec the new image's environment may not be readable yet.
  const address = await eventually("the restarted program's automation address", async () =>
    /(?:^|\0)WEBKIT_INSPECTOR_SERVER=([^\0]+)/.exec(readFileSync(`/proc/${pid}/environ`, "latin1"))?.[1],
  30);
  await session.close({ keepProgram: true });
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1", `--target=${address}`], { stdio: ["ignore", "ignore", "inherit"] });
  const base = `http://127.0.0.1:${port}`;
  await eventually("WebKitWebDriver", async () => ((await fetch(`${base}/status`).catch(() => null))?.ok ? true : undefined), 30);
  const created = await eventually("a session with the restarted program", async () => {
    const answer = await newSession(base, []);
    return answer.ok ? answer.value : undefined;
  }, 60);
  const attached = new Session(base, created.sessionId as string, driver, session.exitFile, session.crashes);
  await attached.command("POST", "/timeouts", { script: SCRIPT_SECONDS * 1000 });
  await eventually("the page's bridge", () => attached.execute<boolean>("return document.readyState === 'complete' && !!window.__LUMARET__").then((v) => v || undefined));
  return attached;
}

/**
 * Starts WebKitWebDriver and asks for a session of the program started with `args`. A
 * program that refuses automation never lets the driver in; the driver is given `seconds`,
 * and the program, once seen running, is ended afterwards.
 */
export async function trySession(
  args: string[],
  env: Record<string, string>,
  seconds: number,
): Promise<{ created: boolean; programRan: boolean }> {
  const exitDir = mkdtempSync(join(tmpdir(), "lumaret-exit-"));
  const exitFile = join(exitDir, "code");
  const { base, driver } = await startDriver({ ...env, LUMARET_BIN: lumaretBin, LUMARET_EXIT_FILE: exitFile });
  let created = false;
  try {
    const res = await fetch(`${base}/session`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: wrapper, args } } } }),
      signal: AbortSignal.timeout(seconds * 1000),
    });
    created = res.ok;
  } catch {
    created = false;
  }
  const programRan = existsSync(`${exitFile}.pid`);
  if (programRan) {
    try {
      process.kill(Number(readFileSync(`${exitFile}.pid`, "utf8").trim()), "SIGTERM");
    } catch {
      // already gone
    }
  }
  driver.kill("SIGTERM");
  rmSync(exitDir, { recursive: true, force: true });
  return { created, programRan };
}

/** An X server of a test's own, at the first display number free (the server itself claims it,
 * so nothing else starting one can take the same), that a test can take away. It never starts
 * over when its last client leaves: one connecting in that moment would be dropped. */
export async function privateXServer(size = "1920x1080"): Promise<{ display: string; server: ChildProcess }> {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${size}x24`, "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let said = "";
  server.stderr!.on("data", (chunk) => (said += String(chunk)));
  const display = await new Promise<string>((resolve, reject) => {
    let number = "";
    server.stdio[3]!.on("data", (chunk) => {
      number += String(chunk);
      if (number.includes("\n")) resolve(`:${number.trim()}`);
    });
    server.once("exit", () => reject(new Error(`Xvfb did not start: ${said.trim()}`)));
  });
  return { display, server };
}

export interface Screen {
  width: number;
  height: number;
  pixel(x: number, y: number): [number, number, number];
}

/** The X root window as the user sees it (on another X display when `display` is given). */
export async function screenshot(display?: string): Promise<Screen> {
  const { stdout } = await run("import", ["-window", "root", "-depth", "8", "ppm:-"], {
    encoding: "buffer",
    maxBuffer: 64 * 1024 * 1024,
    env: display ? { ...process.env, DISPLAY: display } : process.env,
  });
  const data = stdout as Buffer;
  // A binary PPM: "P6", width, height, maxval, one blank, then RGB bytes.
  const header = data.subarray(0, 64).toString("latin1");
  const match = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(header);
  if (!match) throw new Error("import gave no PPM");
  const width = Number(match[1]);
  const height = Number(match[2]);
  const offset = match[0].length;
  return {
    width,
    height,
    pixel(x, y) {
      const at = offset + (y * width + x) * 3;
      return [data[at], data[at + 1], data[at + 2]];
    },
  };
}

/** Where the desktop tests keep screenshots for a reviewer (ignored by git). */
export const artifactsDir = `${repoRoot}e2e/artifacts`;

/** Keeps the screen, or the part of it a window covers, as `<artifactsDir>/<name>.png`. */
export async function saveScreenshot(name: string, area?: { x: number; y: number; w: number; h: number; scale: number }): Promise<string> {
  mkdirSync(artifactsDir, { recursive: true });
  const file = join(artifactsDir, `${name}.png`);
  const crop = area ? ["-crop", `${Math.round(area.w * area.scale)}x${Math.round(area.h * area.scale)}+${area.x}+${area.y}`, "+repage"] : [];
  await run("import", ["-window", "root", ...crop, file]);
  return file;
}

export function near(a: [number, number, number], b: [number, number, number], tolerance = 6): boolean {
  return a.every((v, i) => Math.abs(v - b[i]) <= tolerance);
}

export async function xdotool(...args: string[]): Promise<string> {
  return (await run("xdotool", args)).stdout.trim();
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// Finite animations and transitions running on an element or around it (a spinner's endless
// turn is not counted), as page script; `element` names the element.
const runningAround = `let moving = 0;
  for (let at = element; at; at = at.parentElement) {
    moving += at.getAnimations().filter((a) => a.playState === "running" && Number.isFinite(Number(a.effect && a.effect.getComputedTiming().endTime))).length;
  }`;

/**
 * The page box of the first element that matches, once it is drawn and at rest: nothing animates
 * on it or around it, and two frames in a row draw it at the same place and size. `readyScript`,
 * a page expression that may name the `element`, is a state the page must be in as well.
 */
export async function restingRect(app: Session, css: string, seconds = 30, readyScript = "true"): Promise<Rect> {
  return eventually(`${css} on screen and at rest`, () =>
    app
      .executeAsync<Rect | null>(
        `const [css, done] = arguments;
         const element = document.querySelector(css);
         if (!element || !(${readyScript})) return done(null);
         ${runningAround}
         const before = element.getBoundingClientRect();
         requestAnimationFrame(() => requestAnimationFrame(() => {
           const box = element.getBoundingClientRect();
           const still = moving === 0 && box.width > 0 && box.x === before.x && box.y === before.y && box.width === before.width && box.height === before.height;
           done(still ? { x: box.x, y: box.y, width: box.width, height: box.height } : null);
         }));`,
        css,
      )
      .then((rect) => rect ?? undefined),
  seconds);
}

/** Waits until nothing animates in the first element that matches, inside it or around it, and two more frames are drawn: a screenshot then shows it at rest. */
export async function atRest(app: Session, css: string, seconds = 10): Promise<void> {
  await eventually(`${css} at rest`, () =>
    app
      .executeAsync<boolean>(
        `const [css, done] = arguments;
         const element = document.querySelector(css);
         if (!element) return done(false);
         ${runningAround}
         moving += element.getAnimations({ subtree: true }).filter((a) => a.playState === "running" && Number.isFinite(Number(a.effect && a.effect.getComputedTiming().endTime))).length;
         requestAnimationFrame(() => requestAnimationFrame(() => done(moving === 0)));`,
        css,
      )
      .then((still) => still || undefined),
  seconds);
}

/** Clicks the first element that matches and holds the text (or the `inner` element inside it), once it is there. */
export async function click(app: Session, selector: string, text = "", inner = ""): Promise<void> {
  await eventually(`${selector} "${text}"`, () =>
    app
      .execute<boolean>(
        `const [selector, text, inner] = arguments;
         const row = [...document.querySelectorAll(selector)].find((e) => e.textContent.includes(text));
         const found = row && inner ? row.querySelector(inner) : row;
         if (found) found.click();
         return found ? true : null;`,
        selector,
        text,
        inner,
      )
      .then((v) => v || undefined),
  );
}

/** Signs the running program in to the fake's account service and connects it to the fake's
 *  "home" server as its owner, as a returning user's start finds them. */
export async function connectToFake(app: Session, fake: FakePlexProcess): Promise<void> {
  const server = fake.server("home");
  await app.value("secret_set", { key: "account-token", value: await fake.accountToken() });
  await app.execute(
    `const [endpoints, saved] = arguments;
     localStorage.setItem("lumaret.dev.endpoints", endpoints);
     localStorage.setItem("lumaret.server", saved);
     location.reload();`,
    JSON.stringify({ plexTv: fake.addresses.account, plexApp: fake.addresses.signIn }),
    JSON.stringify({ id: server.machineIdentifier, name: server.name, uri: fake.uri("home.local"), owned: true }),
  );
}
