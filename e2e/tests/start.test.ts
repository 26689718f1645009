// The start: the splash leaves once the account state settles, and a start that fails ends on
// a screen where the user can act, with the reason.
import assert from "node:assert/strict";
import { test } from "node:test";
import { useWorld } from "../support/browser.ts";
import { headerOf } from "../support/fake-plex.ts";
import { assertNoPageErrors, chooseServer, chooserRows, connectedStorage, errorBox, heading, litTab, onSignIn, shown, signedInStorage, storage } from "../support/screens.ts";

const { world, open } = useWorld();

/** A film downloaded from `server`, for the screens that offer the downloaded titles. */
const arrival = (server: { machineIdentifier: string; name: string }) => ({
  id: "m1-1", filePath: "/home/tester/Videos/Lumaret/1.mkv", total: 2e9, received: 2e9, status: "completed", error: null, createdAt: 1, speed: 0,
  meta: { serverId: server.machineIdentifier, serverName: server.name, ratingKey: "1", partKey: "/library/parts/1", raw: { type: "movie", title: "Arrival", year: 2016 } },
});

test("the splash gives way to the sign-in screen once the account state settles", async () => {
  const session = await open();
  const splash = session.page.getByRole("img", { name: "Lumaret starting" });
  await splash.waitFor({ state: "detached", timeout: 30_000 });
  await onSignIn(session.page);
  assertNoPageErrors(session);
});

test("an account service that fails gives the offline screen, and Try again recovers", async () => {
  const { fake } = world();
  await fake.addFaults({ target: "account", path: "/api/v2/user", status: 503 });
  const session = await open({ storage: await signedInStorage(fake) });
  const { page } = session;
  await shown(page.locator(".offline-banner").getByText("Lumaret cannot reach Plex right now. Downloaded titles are still available."));
  await fake.control("/faults", undefined, "DELETE");
  await page.getByRole("button", { name: "Try again" }).click();
  assert.equal((await chooserRows(page)).length, 3);
  assertNoPageErrors(session);
});

test("an expired session returns to sign-in with the reason, and its token is dropped", async () => {
  const { fake } = world();
  await fake.addFaults({ target: "account", path: "/api/v2/user", status: 401 });
  const session = await open({ storage: await signedInStorage(fake) });
  const { page } = session;
  await onSignIn(page);
  await shown(errorBox(page).getByText("Your Plex session has expired. Sign in again."));
  assert.equal((await storage(page))["lumaret.dev.secret.account-token"], undefined);
  assertNoPageErrors(session);
});

test("with the account service down, another server at the saved address gets no token, and the chooser says why and offers the downloads", async () => {
  const { fake } = world();
  const home = fake.server("home");
  const saved = home.connections[0];
  const another = JSON.stringify({ MediaContainer: { machineIdentifier: "another-machine", friendlyName: "Neighbour" } });
  await fake.addFaults(
    { target: "account", path: "/api/v2/*", status: 503 },
    { target: saved.id, path: "/identity", body: another },
    { target: saved.id, path: "/", body: another },
  );
  const since = await fake.lastRequest();
  const session = await open({
    desktop: true,
    downloads: [arrival(home)],
    secrets: { "account-token": await fake.accountToken(), "server-token": JSON.stringify({ server: home.machineIdentifier, token: home.accessToken }) },
    storage: await connectedStorage(fake),
  });
  const { page } = session;
  await shown(heading(page, "Choose a server"));
  await shown(errorBox(page).getByText(
    `The server at ${new URL(saved.uri).host} is no longer Lumaret Home, so Lumaret did not send it Lumaret Home’s access token.`,
    { exact: true },
  ));
  const asked = await fake.requests({ since, target: saved.id, method: "GET" });
  assert.deepEqual(asked.map((r) => [r.path, headerOf(r, "X-Plex-Token")]), [["/identity", undefined]]);
  assert.equal((await storage(page))["lumaret.server"], undefined, "the saved server is forgotten");
  await page.getByRole("button", { name: "Downloaded titles" }).click();
  await shown(page.locator(".download-row", { hasText: "Arrival" }));
  assertNoPageErrors(session);
});

test("with the account service answering, another server at the saved address gets no token and nothing of the library; the chooser says why and keeps the downloads one step away", async () => {
  const { fake } = world();
  const home = fake.server("home");
  const saved = home.connections[0];
  const another = JSON.stringify({ MediaContainer: { machineIdentifier: "another-machine", friendlyName: "Neighbour" } });
  // The server's other addresses do not answer from here, as on another network.
  await fake.addFaults(
    { target: saved.id, path: "/identity", body: another },
    { target: saved.id, path: "/", body: another },
    { target: "home.remote", path: "/*", reset: true },
    { target: "home.relay", path: "/*", reset: true },
  );
  const since = await fake.lastRequest();
  const session = await open({
    desktop: true,
    downloads: [arrival(home)],
    secrets: { "account-token": await fake.accountToken(), "server-token": JSON.stringify({ server: home.machineIdentifier, token: home.accessToken }) },
    storage: { "lumaret.server": JSON.stringify({ id: home.machineIdentifier, name: home.name, uri: saved.uri, owned: true }) },
  });
  const { page, bridge } = session;
  await shown(heading(page, "Choose a server"));
  await shown(errorBox(page).getByText(
    `The server at ${new URL(saved.uri).host} is no longer Lumaret Home, so Lumaret did not send it Lumaret Home’s access token.`,
    { exact: true },
  ));
  const asked = await fake.requests({ since, target: saved.id, method: "GET" });
  assert.ok(asked.length > 0, "the saved address was asked who it is");
  assert.deepEqual(asked.filter((r) => r.path !== "/identity" || headerOf(r, "X-Plex-Token") !== undefined), [], "it got no token and no other question");
  assert.equal((await storage(page))["lumaret.server"], undefined, "the saved server is forgotten");
  assert.equal(bridge!.secrets.get("server-token"), undefined, "and its token");

  await page.getByRole("button", { name: "Downloaded titles" }).click();
  await shown(page.locator(".download-row", { hasText: "Arrival" }));
  assertNoPageErrors(session);
});

test("in the desktop program, facts that cannot be read or never arrive end the start with a sentence", async () => {
  const failing = await open({ desktop: true, failing: { app_info: "The application facts could not be read." } });
  await shown(failing.page.locator(".offline-banner").getByText("The application facts could not be read."));
  assertNoPageErrors(failing);

  // The keyring is different: it may be waiting for the user to unlock it, so the start waits.
  const hanging = await open({ desktop: true, hanging: ["app_info"] });
  await shown(hanging.page.locator(".offline-banner").getByText("The desktop program did not answer in time. Try again."), 60_000);
  assertNoPageErrors(hanging);
});

test("a server that stops answering gives the offline screen at the next check, whose account menu still signs out", async () => {
  const { fake } = world();
  const session = await open({ storage: await signedInStorage(fake) });
  const { page } = session;
  await chooserRows(page);
  await chooseServer(page, "Lumaret Home");
  assert.equal(await litTab(page), "Home");
  // The server drops every connection; the poll checks whenever the page becomes visible again.
  await fake.addFaults({ target: "home", path: "/*", reset: true });
  await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
  await shown(page.locator(".offline-banner").getByText("Lumaret lost the connection to Lumaret Home. Downloaded titles are still available."), 10_000);

  await fake.control("/faults", undefined, "DELETE");
  // The shell is drawn while the reconnection still waits for the saved address to say who it
  // is: it has ended once that answer is in and the connected shell's poll has made its first
  // check. Taken down before, the server would rightly leave the page on the chooser.
  const path = (url: string) => new URL(url).pathname;
  const reconnected = page
    .waitForResponse((r) => path(r.url()) === "/identity" && r.ok(), { timeout: 30_000 })
    .then(() => page.waitForEvent("requestfinished", { predicate: (r) => path(r.url()) === "/library/sections", timeout: 30_000 }));
  await page.getByRole("button", { name: "Try again" }).click();
  await reconnected;
  assert.equal(await litTab(page), "Home", "Try again reconnects to the saved server");

  await fake.addFaults({ target: "home", path: "/*", reset: true });
  await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
  await shown(page.locator(".offline-banner"));
  await page.getByRole("button", { name: "Account" }).click();
  await page.getByRole("menuitem", { name: "Sign out" }).click();
  await onSignIn(page);
  assertNoPageErrors(session);
});
