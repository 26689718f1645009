// The real program's diagnostics, driven through its development commands: a UI thread held
// for eight seconds is recorded as one hang, and a crash on the UI thread leaves a line and a
// dump that gdb opens at the crash, while the program still dies of its signal and the test
// harness tells of it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { eventually, freshHome, launch, lumaretBin, type Session } from "./desktop.ts";

const home = freshHome();
const logs = join(home.env.XDG_STATE_HOME, "tv.lumaret.desktop", "logs");
const stamp = String.raw`\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC  `;
let app: Session;

function lines(): string[] {
  const file = join(logs, "diagnostics.log");
  return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter((l) => /^\d{4}-/.test(l)) : [];
}

function dumps(kind: string): string[] {
  return existsSync(logs) ? readdirSync(logs).filter((n) => n.startsWith(`lumaret-${kind}-`)).map((n) => join(logs, n)) : [];
}

const mode = (path: string) => statSync(path).mode & 0o777;

function gdb(core: string): string {
  return execFileSync("gdb", ["-batch", "-nx", "-ex", "bt 24", lumaretBin, core], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

before(async () => {
  app = await launch({ env: home.env });
});

after(async () => {
  await app?.close();
  await home.dispose();
});

test("diagnostics are on in the log folder, readable by the user only", () => {
  assert.equal(mode(logs), 0o700);
});

test("an eight-second freeze of the UI thread gives one hang dump and two lines", async () => {
  // A loaded machine may have held the UI thread during start-up: count from here.
  const linesBefore = lines().length;
  const dumpsBefore = dumps("hang");
  // The freeze lasts 8 s and then until the watchdog has written its line, so the dump finds the
  // UI thread still frozen however late a loaded machine runs the watchdog's tick.
  assert.deepEqual(await app.invoke("debug_freeze_ui", { seconds: 8, untilHangRecorded: true }), { ok: true, value: null });
  const added = await eventually("the answering-again line", async () => {
    const now = lines().slice(linesBefore);
    return now.some((l) => l.includes("UI thread answering again after ")) ? now : undefined;
  }, 90);
  const newDumps = dumps("hang").filter((d) => !dumpsBefore.includes(d));
  assert.equal(newDumps.length, 1, added.join("\n"));
  assert.equal(added.length, 2, added.join("\n"));
  assert.match(added[0], new RegExp(`^${stamp}UI thread stopped answering for [56]s; wrote ${newDumps[0].replace(/[.]/g, "\\.")}$`));
  const again = /^.* UI thread answering again after (\d+)\.\ds$/.exec(added[1]);
  assert.ok(again && Number(again[1]) >= 8, added[1]);
  assert.equal(mode(newDumps[0]), 0o600);
  assert.equal(mode(join(logs, "diagnostics.log")), 0o600);
  // The dump shows the UI thread inside the freeze.
  assert.match(gdb(newDumps[0]), /debug_freeze_ui/);
});

test("a crash on the UI thread is recorded and the program dies of it", async () => {
  const linesBefore = lines().length;
  void app.invoke("debug_crash").catch(() => {});
  assert.equal(await app.exitCode(), 128 + 11);
  const added = lines().slice(linesBefore);
  assert.equal(added.length, 1, added.join("\n"));
  const crash = new RegExp(`^${stamp}crash: access violation at lumaret\\+0x[0-9a-f]+ \\(0x0000000B\\); wrote (.+)$`).exec(added[0]);
  assert.ok(crash, added[0]);
  assert.deepEqual(dumps("crash"), [crash[1]]);
  assert.equal(mode(crash[1]), 0o600);
  const bt = gdb(crash[1]);
  assert.match(bt, /Program terminated with signal SIGSEGV/);
  assert.match(bt, /debug_crash/);

  // What the harness prints of a program that died, before the test's home is removed.
  const report = app.crashReport();
  assert.ok(report.includes(added[0]), report);
  assert.match(report, /^#\d+ .*debug_crash/m);
  const kept = /kept as (\S+),/.exec(report)?.[1];
  assert.ok(kept && readFileSync(kept).equals(readFileSync(crash[1])), report);
});
