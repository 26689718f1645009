// The Plex identification headers as the fake receives them, in the preview and in the desktop
// program (through the fake bridge), and where the desktop program keeps its tokens.
import assert from "node:assert/strict";
import { test } from "node:test";
import { useWorld } from "../support/browser.ts";
import { headerOf, type LoggedRequest } from "../support/fake-plex.ts";
import { assertNoPageErrors, chooseServer, chooserRows, litTab, startPinSignIn, storage } from "../support/screens.ts";

const { world, open } = useWorld();

function plexHeaders(request: LoggedRequest): Record<string, string | undefined> {
  const names = ["Accept", "X-Plex-Product", "X-Plex-Version", "X-Plex-Client-Identifier", "X-Plex-Platform", "X-Plex-Platform-Version", "X-Plex-Device", "X-Plex-Device-Name", "X-Plex-Model", "X-Plex-Provides", "X-Plex-Language", "X-Plex-Token"];
  return Object.fromEntries(names.map((n) => [n, headerOf(request, n)]));
}

test("the preview identifies itself with every Plex header; the PIN calls carry no token", async () => {
  const { fake } = world();
  const session = await open();
  await startPinSignIn(session);
  await chooserRows(session.page);
  const clientId = (await storage(session.page))["lumaret.clientId"];
  const [pin] = await fake.requests({ target: "account", method: "POST", path: "/api/v2/pins" });
  const expected = {
    Accept: "application/json",
    "X-Plex-Product": "Lumaret",
    "X-Plex-Version": "0.1.0-dev",
    "X-Plex-Client-Identifier": clientId,
    "X-Plex-Platform": "Linux",
    "X-Plex-Platform-Version": "",
    "X-Plex-Device": "Linux",
    "X-Plex-Device-Name": "Lumaret (Browser preview)",
    "X-Plex-Model": "Desktop",
    "X-Plex-Provides": "player",
    "X-Plex-Language": "en-US",
    "X-Plex-Token": undefined,
  };
  assert.deepEqual(plexHeaders(pin), expected);
  assert.deepEqual(new Map(pin.query).get("strong"), "1");
  for (const check of await fake.requests({ target: "account", method: "GET", path: "/api/v2/pins/*" })) assert.deepEqual(plexHeaders(check), expected);
  const [resources] = await fake.requests({ target: "account", method: "GET", path: "/api/v2/resources" });
  const token = (await storage(session.page))["lumaret.dev.secret.account-token"];
  assert.deepEqual(plexHeaders(resources), { ...expected, "X-Plex-Token": token });
  assert.deepEqual(resources.query, [["includeHttps", "1"], ["includeRelay", "1"], ["includeIPv6", "1"]]);
  assertNoPageErrors(session);
});

test("the desktop program sends its facts, folds the device name, and keeps tokens in the keyring only", async () => {
  const { fake } = world();
  const session = await open({ desktop: true, appInfo: { deviceName: "Ada’s Café — PC", osVersion: "12.9" } });
  const { page, bridge } = session;
  const opened = new URL(await startPinSignIn(session));
  assert.equal(`${opened.origin}${opened.pathname}`, `${fake.addresses.signIn}/auth`, "the sign-in page opens in the system's browser");
  await chooserRows(page);
  await chooseServer(page, "Lumaret Home");
  assert.equal(await litTab(page), "Home");

  const [user] = await fake.requests({ target: "account", method: "GET", path: "/api/v2/user" });
  const accountToken = bridge!.secrets.get("account-token");
  assert.deepEqual(plexHeaders(user), {
    Accept: "application/json",
    "X-Plex-Product": "Lumaret",
    "X-Plex-Version": "0.1.0-beta.18",
    "X-Plex-Client-Identifier": (await storage(page))["lumaret.clientId"],
    "X-Plex-Platform": "Linux",
    "X-Plex-Platform-Version": "12.9",
    "X-Plex-Device": "Linux",
    "X-Plex-Device-Name": "Lumaret (Ada's Cafe - PC)",
    "X-Plex-Model": "Desktop",
    "X-Plex-Provides": "player",
    "X-Plex-Language": "en-US",
    "X-Plex-Token": accountToken,
  });
  assert.equal(headerOf(user, "Origin"), undefined, "requests go through the native HTTP plugin");

  assert.match(accountToken ?? "", /^acct-/);
  assert.deepEqual(JSON.parse(bridge!.secrets.get("server-token")!), { server: fake.server("home").machineIdentifier, token: fake.server("home").accessToken });
  const stored = JSON.stringify(await storage(page));
  for (const secret of [accountToken!, fake.server("home").accessToken]) assert.ok(!stored.includes(secret), "no token in local storage");
  assert.deepEqual(bridge!.callsOf("secret_set").map((c) => c.args.key).sort(), ["account-token", "server-token"]);
  assertNoPageErrors(session);
});
