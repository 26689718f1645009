// Sign-in by PIN, the server chooser, the connection race, the application shell and sign-out,
// in the browser preview against the fake Plex services.
import assert from "node:assert/strict";
import { test } from "node:test";
import { useWorld } from "../support/browser.ts";
import { headerOf } from "../support/fake-plex.ts";
import { assertNoPageErrors, chooseServer, chooserRows, errorBox, litTab, shown, signedInStorage, signOut, startPinSignIn, storage } from "../support/screens.ts";
import { pollUntil } from "../support/waits.ts";

const { world, open } = useWorld(["--approve-after", "3"]);

test("sign in by PIN, choose a server, land on the start page, and sign out", async () => {
  const session = await open();
  const { page } = session;
  const { fake } = world();

  const signInPage = new URL(await startPinSignIn(session));
  const [pin] = await fake.control<{ id: number; code: string; checks: number }[]>("/pins");
  assert.equal(`${signInPage.origin}${signInPage.pathname}`, `${fake.addresses.signIn}/auth`);
  const clientId = (await storage(page))["lumaret.clientId"];
  assert.match(clientId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  const params = new URLSearchParams(signInPage.hash.replace(/^#\?/, ""));
  assert.deepEqual(Object.fromEntries(params), {
    clientID: clientId,
    code: pin.code,
    "context[device][product]": "Lumaret",
    "context[device][platform]": "Linux",
    "context[device][device]": "Linux",
  });

  // The fake approves on the third check; the account has three servers, so the chooser shows.
  assert.deepEqual(await chooserRows(page), [
    "Lumaret Home Your server · Linux · 1.41.3.9314 Online",
    "Attic NAS Your server · Plex Media Server Offline",
    "Cabin Shared by Robin · Windows · 1.40.5.8921 Online",
  ]);
  await shown(page.getByText("Signed in as Ada."));
  const [checked] = await fake.control<{ checks: number; authToken: string }[]>("/pins");
  assert.equal(checked.checks, 3, "the page stops polling once the PIN is approved");

  const since = await fake.lastRequest();
  await chooseServer(page, "Lumaret Home");
  assert.equal(await litTab(page), "Home");
  await shown(page.locator('.main-scroll[data-route="home"]'));

  // Every group of the race is tried in turn: the answering local address wins, the remote
  // and relay addresses are never asked.
  const identity = await fake.requests({ server: "home", path: "/identity", method: "GET", since });
  assert.deepEqual(identity.map((r) => [r.target, r.status]), [["home.local", 200]]);
  const serverRequests = (await fake.requests({ server: "home", since })).filter((r) => r.method !== "OPTIONS" && r.path !== "/identity");
  assert.ok(serverRequests.length > 0, "the shell reads the library");
  for (const r of serverRequests) {
    assert.equal(r.target, "home.local", `${r.path} goes to the winning address`);
    const token = headerOf(r, "X-Plex-Token") ?? new Map(r.query).get("X-Plex-Token");
    assert.equal(token, fake.server("home").accessToken, `${r.path} carries the server's own token`);
  }
  assert.deepEqual(JSON.parse((await storage(page))["lumaret.server"]), {
    id: fake.server("home").machineIdentifier,
    name: "Lumaret Home",
    uri: fake.uri("home.local"),
    owned: true,
  });

  await signOut(page);
  const after = await storage(page);
  assert.equal(after["lumaret.clientId"], clientId, "signing out keeps the client identifier");
  for (const key of ["lumaret.server", "lumaret.dev.secret.account-token", "lumaret.dev.secret.server-token"]) assert.equal(after[key], undefined, key);
  assertNoPageErrors(session);
});

test("a candidate that stalls past its time-out loses, a refusing one too, and the relay wins", async () => {
  const { fake } = world();
  await fake.addFaults(
    { target: "home.local", path: "/identity", stall: "head" },
    { target: "home.remote", path: "/identity", status: 503 },
  );
  const session = await open({ storage: await signedInStorage(fake) });
  const { page } = session;
  await chooserRows(page);
  const since = await fake.lastRequest();
  await chooseServer(page, "Lumaret Home");
  assert.equal(await litTab(page), "Home");

  const identity = await fake.requests({ server: "home", path: "/identity", method: "GET", since });
  assert.deepEqual(identity.map((r) => [r.target, r.status]), [["home.local", null], ["home.remote", 503], ["home.relay", 200]]);
  const sections = await pollUntil(() => fake.requests({ path: "/library/sections", method: "GET", since }), (asked) => asked.length > 0, "the library read");
  assert.ok(sections.every((r) => r.target === "home.relay"), "the library is read through the relay");

  await page.getByRole("button", { name: "Account" }).click();
  await shown(page.getByRole("menu").getByText("Relay"));
  assertNoPageErrors(session);
});

test("a server that cannot be reached leaves the chooser with the reason", async () => {
  const { fake } = world();
  const session = await open({ storage: await signedInStorage(fake) });
  const { page } = session;
  await chooserRows(page);
  await chooseServer(page, "Attic NAS");
  await shown(errorBox(page).getByText("Cannot reach Attic NAS. Check that the server is online and reachable from this computer."));
  assert.deepEqual(await chooserRows(page), [
    "Lumaret Home Your server · Linux · 1.41.3.9314 Online",
    "Attic NAS Your server · Plex Media Server Offline",
    "Cabin Shared by Robin · Windows · 1.40.5.8921 Online",
  ]);
  assertNoPageErrors(session);
});
