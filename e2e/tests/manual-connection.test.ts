// Connecting to a server by address and token from the sign-in screen.
import assert from "node:assert/strict";
import { test } from "node:test";
import { useWorld } from "../support/browser.ts";
import { headerOf, type Fault } from "../support/fake-plex.ts";
import { assertNoPageErrors, connectManually, errorBox, litTab, onSignIn, shown, storage } from "../support/screens.ts";

const { world, open } = useWorld();
const hostAndPort = (uri: string) => uri.replace(/^http:\/\//, "");

test("a server address and token connect, and the connection is made again after a reload", async () => {
  const { fake } = world();
  const session = await open();
  const { page } = session;
  const token = fake.server("home").accessToken;
  await connectManually(page, hostAndPort(fake.uri("home.remote")), token);
  assert.equal(await litTab(page), "Home");

  const [probe] = await fake.requests({ target: "home.remote", method: "GET", path: "/" });
  assert.equal(headerOf(probe, "X-Plex-Token"), token);
  const [ownership] = await fake.requests({ target: "account", method: "GET", path: "/api/v2/user" });
  assert.equal(ownership.status, 401, "a server token is no account's token: the server counts as not owned");
  assert.deepEqual(JSON.parse((await storage(page))["lumaret.server"]), {
    id: fake.server("home").machineIdentifier,
    name: "Lumaret Home",
    uri: fake.uri("home.remote"),
    owned: false,
    manual: true,
  });

  const since = await fake.lastRequest();
  await page.reload();
  assert.equal(await litTab(page), "Home");
  const again = await fake.requests({ since, method: "GET" });
  assert.ok(again.some((r) => r.target === "home.remote" && r.path === "/"), "the saved server is probed again");
  assert.ok(!again.some((r) => r.target === "account" && headerOf(r, "X-Plex-Token") !== token), "no account token is used");
  assertNoPageErrors(session);
});

test("after a reload, another server at the saved address is only asked who it is, gets no token, and sign-in says why and offers the downloads", async () => {
  const { fake } = world();
  const arrival = {
    id: "m1-1", filePath: "/home/tester/Videos/Lumaret/1.mkv", total: 2e9, received: 2e9, status: "completed", error: null, createdAt: 1, speed: 0,
    meta: { serverId: fake.server("home").machineIdentifier, ratingKey: "1", raw: { type: "movie", title: "Arrival", year: 2016 } },
  };
  const session = await open({ desktop: true, downloads: [arrival] });
  const { page, bridge } = session;
  const address = fake.uri("home.remote");
  await connectManually(page, hostAndPort(address), fake.server("home").accessToken);
  assert.equal(await litTab(page), "Home");

  // Another machine now answers at that address.
  const another = JSON.stringify({ MediaContainer: { machineIdentifier: "another-machine", friendlyName: "Neighbour" } });
  await fake.addFaults({ target: "home.remote", path: "/identity", body: another }, { target: "home.remote", path: "/", body: another });
  const since = await fake.lastRequest();
  await page.reload();
  await onSignIn(page);
  await shown(errorBox(page).getByText(
    `The server at ${hostAndPort(address)} is no longer Lumaret Home, so Lumaret did not send it Lumaret Home’s access token.`,
    { exact: true },
  ));
  const asked = [...(await fake.requests({ since, target: "home.remote", method: "GET", path: "/identity" })), ...(await fake.requests({ since, target: "home.remote", method: "GET", path: "/" }))];
  assert.deepEqual(asked.map((r) => [r.path, headerOf(r, "X-Plex-Token")]), [["/identity", undefined]]);
  assert.deepEqual([(await storage(page))["lumaret.server"], bridge!.secrets.get("server-token")], [undefined, undefined], "the saved pair is forgotten");
  await page.getByRole("button", { name: "Downloaded titles" }).click();
  await shown(page.locator(".download-row", { hasText: "Arrival" }));
  assertNoPageErrors(session);
});

test("a failed manual connection keeps the sign-in screen with the reason", async () => {
  const { fake } = world();
  const session = await open();
  const { page } = session;
  const home = fake.uri("home.local");
  const token = fake.server("home").accessToken;
  const declined = "Plex declined this request. Sign in again or check your access to this server.";
  // Neighbouring cases differ in their sentence, so a sentence left from the case before cannot pass.
  const cases: { name: string; address: string; token: string; fault?: Fault; sentence: string }[] = [
    { name: "a wrong token", address: hostAndPort(home), token: "not-the-token", sentence: declined },
    { name: "a web server that is no Plex", address: hostAndPort(fake.addresses.account), token, sentence: "This address is not a Plex Media Server." },
    { name: "403", address: hostAndPort(home), token, fault: { path: "/", status: 403 }, sentence: declined },
    { name: "400", address: hostAndPort(home), token, fault: { path: "/", status: 400 }, sentence: "This address is not a Plex Media Server." },
    { name: "503", address: hostAndPort(home), token, fault: { path: "/", status: 503 }, sentence: "The Plex server reported an error (503)." },
    { name: "418", address: hostAndPort(home), token, fault: { path: "/", status: 418 }, sentence: "Plex could not complete the request (418)." },
    { name: "not JSON", address: hostAndPort(home), token, fault: { path: "/", body: "OK" }, sentence: "This address is not a Plex Media Server." },
    { name: "no server there", address: hostAndPort(fake.uri("attic.local")), token, sentence: "Could not reach the server." },
  ];
  for (const c of cases) {
    await fake.control("/faults", undefined, "DELETE");
    if (c.fault) await fake.addFaults({ target: "home.local", ...c.fault });
    const since = await fake.lastRequest();
    if (await page.getByRole("button", { name: "Connect to a server manually" }).isVisible()) {
      await connectManually(page, c.address, c.token);
    } else {
      await page.getByLabel("Server address").fill(c.address);
      await page.getByLabel("Access token").fill(c.token);
      await page.getByRole("button", { name: "Connect", exact: true }).click();
    }
    await shown(errorBox(page).getByText(c.sentence, { exact: true }));
    assert.ok((await fake.requests({ since, path: "/" })).length > 0, `${c.name}: the address was asked`);
    await shown(page.getByLabel("Server address"));
    assert.equal(await page.getByLabel("Server address").inputValue(), c.address, `${c.name}: the form keeps what was typed`);
  }
  assert.equal((await storage(page))["lumaret.server"], undefined, "no failed connection is saved");
  await page.getByRole("button", { name: "Back" }).click();
  await onSignIn(page);
  assertNoPageErrors(session);
});
