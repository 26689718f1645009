// A dump is what a user attaches to a report: a hang and a crash of the real program right after
// a secret went through the bridge leave no file in the program's folders that holds it. The
// secret is made inside the page from a seed, so it reaches the program only the way the page's
// own secrets do (never through the test's automation channel).
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { eventually, freshHome, launch, type Session } from "./desktop.ts";

const home = freshHome();
const logs = join(home.env.XDG_STATE_HOME, "tv.lumaret.desktop", "logs");
const seed = randomBytes(15).toString("hex");
// What the page stores and reads: the seed reversed, 30 characters as an account token's 20 or more.
const secret = [...seed].reverse().join("");
let app: Session;

function lines(): string[] {
  const file = join(logs, "diagnostics.log");
  return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter((l) => /^\d{4}-/.test(l)) : [];
}

function dumps(kind: string): string[] {
  return existsSync(logs) ? readdirSync(logs).filter((n) => n.startsWith(`lumaret-${kind}-`)) : [];
}

function filesUnder(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    return e.isDirectory() ? filesUnder(path) : e.isFile() ? [path] : [];
  });
}

// The files under the program's folders holding the secret, as UTF-8 or as UTF-16.
function filesHoldingTheSecret(): string[] {
  const forms = [Buffer.from(secret, "utf8"), Buffer.from(secret, "utf16le")];
  return filesUnder(home.root).filter((f) => statSync(f).size > 0 && forms.some((form) => readFileSync(f).includes(form)));
}

// The page stores the secret and reads it back through the bridge; only whether it came back
// whole returns to the test.
async function passSecretThroughTheBridge(): Promise<boolean> {
  return app.executeAsync<boolean>(
    `const [seed, done] = arguments;
     const secret = [...seed].reverse().join("");
     const bridge = window.__LUMARET__;
     bridge.invoke("secret_set", { key: "dump-check", value: secret })
       .then(() => bridge.invoke("secret_get", { key: "dump-check" }))
       .then((read) => done(read === secret), () => done(false));`,
    seed,
  );
}

before(async () => {
  app = await launch({ env: home.env });
});

after(async () => {
  await app?.close();
  await home.dispose();
});

test("a hang and a crash right after a secret was read leave no file holding it", async () => {
  assert.equal(await passSecretThroughTheBridge(), true);
  // Held past the hang limit until the watchdog has written the dump, then seen the thread again.
  assert.deepEqual(await app.invoke("debug_freeze_ui", { seconds: 8, untilHangRecorded: true }), { ok: true, value: null });
  await eventually("the answering-again line", async () => lines().some((l) => l.includes("UI thread answering again after ")) || undefined, 90);
  assert.equal(dumps("hang").length, 1, lines().join("\n"));

  assert.equal(await passSecretThroughTheBridge(), true);
  void app.invoke("debug_crash").catch(() => {});
  assert.equal(await app.exitCode(), 128 + 11);
  assert.equal(dumps("crash").length, 1, lines().join("\n"));

  assert.deepEqual(filesHoldingTheSecret(), []);
});
