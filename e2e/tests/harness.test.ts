// The harness itself: the preview build loads in Chromium, the fake answers a real browser's
// cross-origin requests, and the fake bridge behaves as docs/bridge.md says.
import assert from "node:assert/strict";
import { test } from "node:test";
import { headerOf } from "../support/fake-plex.ts";
import { useWorld } from "../support/browser.ts";
import { pageDist } from "../support/paths.ts";
import { StaticServer } from "../support/static-server.ts";

const { world, open } = useWorld();

test("the preview page loads, and the page's origin may call the fake with Plex headers", async () => {
  const { page, pageErrors } = await open();
  assert.equal(await page.title(), "Lumaret");
  const { fake, preview } = world();
  const since = await fake.lastRequest();
  const answer = await page.evaluate(
    async ([url, token]) => {
      const res = await fetch(url, { headers: { Accept: "application/json", "X-Plex-Product": "Lumaret", "X-Plex-Token": token } });
      return { status: res.status, body: await res.json() };
    },
    [`${fake.uri("home.remote")}/library/sections`, fake.server("home").accessToken] as const,
  );
  assert.equal(answer.status, 200);
  assert.equal(answer.body.MediaContainer.Directory.length, 2);
  const logged = await fake.requests({ target: "home.remote", since });
  assert.deepEqual(logged.map((r) => [r.method, r.status]), [["OPTIONS", 204], ["GET", 200]]);
  assert.equal(headerOf(logged[1], "Origin"), preview.origin);
  assert.deepEqual(pageErrors, []);
});

test("the fake bridge keeps secrets across a reload and performs HTTP natively", async () => {
  const { page, bridge } = await open({ desktop: true });
  const { fake } = world();
  // A key the page never manages: a signed-out start clears the sign-in's own keys.
  await page.evaluate(() => window.__LUMARET__!.invoke("secret_set", { key: "harness-check", value: "s3cret" }));
  await page.reload();
  assert.equal(await page.evaluate(() => window.__LUMARET__!.invoke("secret_get", { key: "harness-check" })), "s3cret");
  assert.equal(await page.evaluate(() => localStorage.getItem("lumaret.dev.secret.harness-check")), null);

  const since = await fake.lastRequest();
  const body = await page.evaluate(async (url) => {
    const b = window.__LUMARET__!;
    const head = (await b.invoke("plugin:http|fetch", { method: "GET", url, headers: [["Accept", "application/json"]], body: null, requestId: 1 })) as { status: number; bodyId: number };
    let text = "";
    for (;;) {
      const piece = (await b.invoke("plugin:http|fetch_read_body", { bodyId: head.bodyId })) as { chunk: string; done: boolean };
      text += atob(piece.chunk);
      if (piece.done) return { status: head.status, text };
    }
  }, `${fake.uri("home.local")}/identity`);
  assert.equal(body.status, 200);
  assert.equal(JSON.parse(body.text).MediaContainer.machineIdentifier, fake.server("home").machineIdentifier);
  // The page's own requests after the reload may still come: the one read is the identity's.
  const [request] = await fake.requests({ since, path: "/identity" });
  assert.equal(headerOf(request, "Origin"), undefined, "no browser origin: the request came from the native side");

  const refused = await page.evaluate(() => window.__LUMARET__!.invoke("plugin:http|fetch", { method: "GET", url: "file:///etc/passwd", headers: [], body: null, requestId: 2 }).catch((e) => e));
  assert.equal(refused, "url not allowed on the configured scope: file:///etc/passwd");
  assert.deepEqual(bridge!.callsOf("secret_set").map((c) => c.args), [{ key: "harness-check", value: "s3cret" }]);
});

test("the demo's preview address points the page at the fake, then opens it", async () => {
  const { fake, browser } = world();
  const endpoints = { plexTv: fake.addresses.account, plexApp: fake.addresses.signIn };
  const preview = await StaticServer.start(pageDist, endpoints);
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(`${preview.origin}/__point-at-fake`);
    await page.waitForURL(`${preview.origin}/`);
    assert.deepEqual(JSON.parse((await page.evaluate(() => localStorage.getItem("lumaret.dev.endpoints")))!), endpoints);
  } finally {
    await context.close();
    await preview.stop();
  }
});
