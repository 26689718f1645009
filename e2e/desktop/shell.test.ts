// The real program under Xvfb: its page, the bridge, the schemes and the video layer beneath
// the transparent page.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { tmpdir } from "node:os";
import { after, before, test } from "node:test";
import { eventually, freshHome, launch, lumaretBin, near, screenshot, trySession, type Session } from "./desktop.ts";

const testColor: [number, number, number] = [0x12, 0xc3, 0x4a];
const home = freshHome();
let app: Session;

before(async () => {
  app = await launch({ env: { ...home.env, LUMARET_TEST_VIDEO_COLOR: "#12c34a" } });
});

after(async () => {
  await app?.close();
  await home.dispose();
});

test("the page loads from the app origin and the bridge answers", async () => {
  assert.equal(await app.command("GET", "/url"), "app://localhost/index.html");
  const bridge = await app.execute<{ label: string; frozen: boolean; replaced: boolean }>(`
    const before = window.__LUMARET__;
    try { window.__LUMARET__ = {}; } catch {}
    return { label: before.label, frozen: Object.isFrozen(before), replaced: window.__LUMARET__ !== before };`);
  assert.deepEqual(bridge, { label: "main", frozen: true, replaced: false });

  assert.deepEqual(await app.invoke("no_such_command"), { ok: false, error: "Command no_such_command not found" });
  // The whole name counts: a NUL does not end it early.
  assert.deepEqual(await app.invoke("app_info\u0000"), { ok: false, error: "Command app_info\u0000 not found" });
  assert.deepEqual(await app.invoke("plugin:process|exit"), { ok: false, error: "Command plugin:process|exit not allowed by ACL" });
  assert.deepEqual(await app.invoke("plugin:image|new"), { ok: false, error: "plugin image not found" });
  assert.deepEqual(await app.invoke("plugin:opener|open_path", { path: "/usr/bin/env" }), {
    ok: false,
    error: "Not allowed to open path /usr/bin/env",
  });
  assert.deepEqual(await app.invoke("plugin:http|fetch", { url: "file:///etc/passwd", method: "GET" }), {
    ok: false,
    error: "url not allowed on the configured scope: file:///etc/passwd",
  });
  assert.deepEqual(await app.invoke("plugin:path|resolve_directory", { directory: "resource", path: "shaders/a.glsl" }), {
    ok: true,
    value: join(dirname(lumaretBin), "shaders/a.glsl"),
  });
  assert.equal((await app.invoke("plugin:path|resolve_directory", { directory: "resource", path: "../x" })).ok, false);
  // A dispatcher command's own rejection text comes back unchanged.
  assert.deepEqual(await app.invoke("secret_get", {}), {
    ok: false,
    error: "invalid args `key` for command `secret_get`: command secret_get missing required key key",
  });
});

test("every call settles once with a sentence, also when its arguments cannot be carried", async () => {
  const got = await app.executeAsync<Record<string, string>>(`
    const done = arguments[0];
    const cyclic = { a: 1 };
    cyclic.self = cyclic;
    const deep = [];
    let inner = deep;
    for (let i = 0; i < 200; i++) { const next = []; inner.push(next); inner = next; }
    const cases = {
      fn: { f: () => 1 }, symbol: { s: Symbol("x") }, node: { n: document.body }, cyclic,
      getter: { get x() { throw new Error("no"); } },
      proxy: new Proxy({}, { ownKeys() { throw new Error("trap"); } }),
      surrogate: { t: "a\\uD800b" }, deep: { d: deep },
    };
    const out = {};
    Promise.all(Object.entries(cases).map(([k, v]) => {
      let settled = 0;
      return window.__LUMARET__.invoke("app_info", v).then(
        () => { out[k] = "resolved " + (++settled); },
        (e) => { out[k] = (++settled) + " " + String(e); });
    })).then(() => done(out));`);
  for (const [name, text] of Object.entries(got)) {
    assert.match(text, /^1 The arguments of app_info cannot be sent: .+\.$/, name);
  }
  assert.equal(got.deep, "1 The arguments of app_info cannot be sent: they are nested more than 128 levels deep.");
  assert.equal(got.cyclic, "1 The arguments of app_info cannot be sent: an object holds itself.");

  // Rejections carry no token, also when its name is percent-encoded; a byte payload is no object.
  assert.deepEqual(await app.invoke("plugin:opener|open_path", { path: "/x?X%2DPlex%2DToken=abc" }), {
    ok: false,
    error: "Not allowed to open path /x?X%2DPlex%2DToken=REDACTED",
  });
  const bytes = await app.executeAsync<string>(`
    const done = arguments[0];
    window.__LUMARET__.invoke("plugin:http|fetch", new Uint8Array([1, 2])).then(() => done("resolved"), (e) => done(String(e)));`);
  assert.equal(bytes, "invalid args for command plugin:http|fetch: expected an object");

  // Answers keep their documented key order on the way to the page.
  const keys = await app.executeAsync<string[]>(`
    const done = arguments[0];
    window.__LUMARET__.invoke("app_info").then((info) => done(Object.keys(info)));`);
  assert.deepEqual(keys, ["version", "dataDir", "defaultDownloadDir", "platform", "osVersion", "deviceName", "gpus"]);
  const space = await app.executeAsync<string[]>(`
    const done = arguments[0];
    window.__LUMARET__.invoke("disk_space", { path: "/" }).then((s) => done(Object.keys(s)));`);
  assert.deepEqual(space, ["free", "total"]);
});

test("events reach the page: to every window, and to one window by label", async () => {
  const got = await app.executeAsync<unknown[]>(`
    const done = arguments[0];
    const seen = [];
    const stop = window.__LUMARET__.listen("e2e:ping", (payload) => {
      seen.push(payload);
      if (seen.length === 2) { stop(); done(seen); }
    });
    window.__LUMARET__.invoke("plugin:event|emit", { event: "e2e:ping", payload: { n: 1 } })
      .then(() => window.__LUMARET__.invoke("plugin:event|emit_to", { target: "mini", event: "e2e:ping", payload: { n: 2 } }))
      .then(() => window.__LUMARET__.invoke("plugin:event|emit_to", { target: "main", event: "e2e:ping", payload: { n: 3 } }));`);
  assert.deepEqual(got, [{ n: 1 }, { n: 3 }]);
});

test("the app scheme answers the documents and sends its content policy", async () => {
  const pages = await app.executeAsync<Record<string, { status: number; mini: boolean; root: boolean; policy: string | null }>>(`
    const done = arguments[0];
    const out = {};
    Promise.all(["/", "/library/12/details", "/mini", "/index.html"].map(async (path) => {
      const res = await fetch(path);
      const text = await res.text();
      out[path] = { status: res.status, mini: text.includes("mini-window"), root: text.includes('<div id="root">'),
                    policy: res.headers.get("content-security-policy") };
    })).then(() => done(out), (e) => done(String(e)));`);
  for (const path of ["/", "/library/12/details", "/index.html"]) {
    assert.equal(pages[path].status, 200, path);
    assert.equal(pages[path].mini, false, path);
    assert.equal(pages[path].root, true, path);
  }
  assert.equal(pages["/mini"].mini, true);
  assert.match(pages["/"].policy ?? "", /script-src 'self'(;|$)/);
});

test("the local-file scheme serves the resource folder and nothing outside it", async () => {
  // A one-pixel PNG.
  const png = Buffer.from(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000" + "1f15c4890000000d49444154789c6360f80f0000010101005bd3b6a30000000049454e44ae426082",
    "hex",
  );
  const resourceDir = dirname(lumaretBin);
  const inside = join(resourceDir, `e2e-${process.pid}.png`);
  const outsideDir = mkdtempSync(join(tmpdir(), "lumaret-outside-"));
  const outside = join(outsideDir, "private.png");
  const link = join(resourceDir, `e2e-link-${process.pid}.png`);
  writeFileSync(inside, png);
  writeFileSync(outside, png);
  symlinkSync(outside, link);
  try {
    const loads = await app.loadsAsImages([inside, outside, link, "/etc/passwd"]);
    assert.deepEqual(loads, { [inside]: true, [outside]: false, [link]: false, "/etc/passwd": false });
  } finally {
    rmSync(inside, { force: true });
    rmSync(link, { force: true });
    rmSync(outsideDir, { recursive: true, force: true });
  }
});

test("a frame that is not the app origin's top frame gets no answer", async () => {
  await app.execute(`
    const frame = document.createElement("iframe");
    frame.id = "e2e-frame";
    frame.srcdoc = "<p>inner</p>";
    document.body.appendChild(frame);`);
  await eventually("the frame", () => app.execute<boolean>("return document.getElementById('e2e-frame').contentDocument?.readyState === 'complete'").then((v) => v || undefined));
  const frame = await app.command("POST", "/element", { using: "css selector", value: "#e2e-frame" });
  await app.command("POST", "/frame", { id: frame });
  try {
    // The frame reads everything the top frame's bridge shows: its functions' source and its
    // members. No run key is there; whatever it guesses from them gets no answer.
    const inner = await app.executeAsync<{ bridge: string; keys: string[]; answers: string[] }>(`
      const done = arguments[0];
      const top = parent.__LUMARET__;
      const shown = [top.invoke, top.listen, parent.__lumaretDispatch].map(String).join("\\n") + JSON.stringify(top);
      const keys = shown.match(/[0-9a-f]{32,}/g) ?? [];
      const handler = window.webkit.messageHandlers.lumaret;
      Promise.all([...keys, "guessed"].map((key) => handler.postMessage({ key, name: "app_info", args: "{}" })
        .then((answer) => answer === undefined ? "undefined" : JSON.stringify(answer), (error) => "error " + String(error))))
        .then((answers) => done({ bridge: typeof window.__LUMARET__, keys, answers }));`);
    assert.deepEqual(inner, { bridge: "undefined", keys: [], answers: ["undefined"] });
  } finally {
    await app.command("POST", "/frame", { id: null });
    await app.execute("document.getElementById('e2e-frame').remove()");
  }
  // The top frame's own message without the run's key is not answered either.
  const keyless = await app.executeAsync<string>(`
    const done = arguments[0];
    window.webkit.messageHandlers.lumaret.postMessage({ name: "plugin:window|is_visible", args: {} })
      .then((answer) => done(answer === undefined ? "undefined" : JSON.stringify(answer)));`);
  assert.equal(keyless, "undefined");
});

test("until the player shows a picture the page is painted in software over the video layer, its opaque parts too", async () => {
  // The layer is cleared with the test colour; playback.test.ts shows the picture through the page.
  await app.execute(`
    document.documentElement.classList.add("video-active");
    for (const el of [document.documentElement, document.body]) el.style.background = "transparent";
    document.getElementById("root").style.visibility = "hidden";
    const box = document.createElement("div");
    box.id = "e2e-box";
    Object.assign(box.style, { position: "fixed", left: "200px", top: "150px", width: "300px", height: "200px",
                               background: "rgb(200, 30, 30)", zIndex: "99999" });
    document.body.appendChild(box);`);
  const origin = (await app.value("plugin:window|inner_position")) as { x: number; y: number };
  const scale = (await app.value("plugin:window|scale_factor")) as number;
  const at = (x: number, y: number): [number, number] => [origin.x + x * scale, origin.y + y * scale];
  await eventually("the page drawn without the video layer", async () => {
    const screen = await screenshot();
    return near(screen.pixel(...at(350, 250)), [200, 30, 30]) ? true : undefined;
  });
  assert.ok(!near((await screenshot()).pixel(...at(60, 600)), testColor), "the video layer does not show through");
  await app.execute(`
    document.getElementById("e2e-box").remove();
    document.getElementById("root").style.visibility = "";
    for (const el of [document.documentElement, document.body]) el.style.background = "";
    document.documentElement.classList.remove("video-active");`);
});

test("automation is refused without the automation switch", async () => {
  // Without the switch the program starts but never lets the driver in.
  const refused = await trySession([], home.env, 30);
  assert.deepEqual(refused, { created: false, programRan: true });
});
