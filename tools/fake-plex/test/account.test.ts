import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { CLIENT, control, json, uri, useFake } from "./helpers.ts";

const fake = useFake();
const api = (path: string) => `${fake().addresses.account}/api/v2${path}`;

describe("PIN sign-in", () => {
  test("a PIN stays pending until approved, then carries a token that the account service accepts", async () => {
    await control(fake(), "/settings", { approveAfterPolls: 3 });
    const created = await json(api("/pins?strong=1"), { method: "POST", headers: CLIENT });
    assert.equal(created.status, 201);
    assert.equal(created.body.code.length, 25);
    assert.equal(created.body.authToken, null);

    const check = () => json(api(`/pins/${created.body.id}`), { headers: CLIENT });
    assert.equal((await check()).body.authToken, null);
    assert.equal((await check()).body.authToken, null);
    const token = (await check()).body.authToken;
    assert.match(token, /^acct-/);
    assert.equal((await check()).body.authToken, token, "an approved PIN keeps its token");

    const user = await json(api("/user"), { headers: { ...CLIENT, "X-Plex-Token": token } });
    assert.equal(user.status, 200);
    assert.equal(user.body.username, "ada");
    assert.equal(user.body.subscription.active, true);
  });

  test("a short code is approved through the control API, for the user asked", async () => {
    await control(fake(), "/settings", { approveAfterPolls: null });
    const created = await json(api("/pins?strong=0"), { method: "POST", headers: CLIENT });
    assert.equal(created.body.code.length, 4);
    for (let i = 0; i < 5; i++) assert.equal((await json(api(`/pins/${created.body.id}`), { headers: CLIENT })).body.authToken, null);
    const approved = await control(fake(), "/pins/approve", { code: created.body.code, user: 1002 });
    assert.equal(approved.status, 200);
    const token = (await json(api(`/pins/${created.body.id}`), { headers: CLIENT })).body.authToken;
    const user = await json(api("/user"), { headers: { ...CLIENT, "X-Plex-Token": token } });
    assert.equal(user.body.title, "Kit");
  });

  test("PIN calls refuse a missing client identifier, and a PIN answers only the client that made it", async () => {
    const missing = await json(api("/pins?strong=1"), { method: "POST" });
    assert.equal(missing.status, 400);
    assert.equal(missing.body.errors[0].message, "X-Plex-Client-Identifier is missing");
    const created = await json(api("/pins?strong=1"), { method: "POST", headers: CLIENT });
    const other = await json(api(`/pins/${created.body.id}`), { headers: { ...CLIENT, "X-Plex-Client-Identifier": "someone-else" } });
    assert.equal(other.status, 404);
    assert.equal((await json(api("/pins/1"), { headers: CLIENT })).status, 404);
  });
});

describe("account", () => {
  test("refuses a missing or unknown token, and a signed-out token", async () => {
    for (const headers of [CLIENT, { ...CLIENT, "X-Plex-Token": "nope" }]) {
      const res = await json(api("/user"), { headers });
      assert.equal(res.status, 401);
      assert.deepEqual(res.body, { errors: [{ code: 1001, message: "User could not be authenticated", status: 401 }] });
    }
    const { body } = await control(fake(), "/tokens", {});
    const auth = { ...CLIENT, "X-Plex-Token": body.token };
    assert.equal((await json(api("/user"), { headers: auth })).status, 200);
    assert.equal((await fetch(api("/users/signout"), { method: "DELETE", headers: auth })).status, 204);
    assert.equal((await json(api("/user"), { headers: auth })).status, 401);
  });

  test("resources list every server with its loopback connections, beside a player", async () => {
    const { body: t } = await control(fake(), "/tokens", {});
    const res = await json(api("/resources?includeHttps=1&includeRelay=1&includeIPv6=1"), { headers: { ...CLIENT, "X-Plex-Token": t.token } });
    assert.equal(res.status, 200);
    const servers = res.body.filter((d: any) => d.provides.split(",").includes("server"));
    assert.deepEqual(servers.map((s: any) => [s.name, s.owned, s.presence, s.sourceTitle]), [
      ["Lumaret Home", true, true, null],
      ["Cabin", false, true, "Robin"],
      ["Attic NAS", true, false, null],
    ]);
    assert.ok(res.body.some((d: any) => !d.provides.split(",").includes("server")), "a non-server device is listed too");
    const home = servers[0];
    assert.deepEqual(home.connections.map((c: any) => [c.local, c.relay, c.uri]), [
      [true, false, uri(fake(), "home.local")],
      [false, false, uri(fake(), "home.remote")],
      [false, true, uri(fake(), "home.relay")],
    ]);
    for (const c of home.connections) {
      const identity = await json(`${c.uri}/identity`);
      assert.equal(identity.body.MediaContainer.machineIdentifier, home.clientIdentifier);
    }
    await assert.rejects(fetch(`${servers[2].connections[0].uri}/identity`), "a server that is down drops the connection");
  });

  test("home users, and a switch that needs the protected profile's PIN", async () => {
    const { body: t } = await control(fake(), "/tokens", {});
    const auth = { ...CLIENT, "X-Plex-Token": t.token };
    const home = await json(api("/home/users"), { headers: auth });
    assert.deepEqual(home.body.users.map((u: any) => [u.title, u.admin, u.protected, u.guest]), [
      ["Ada", true, false, false],
      ["Kit", false, true, false],
      ["Guest", false, false, true],
    ]);
    const kit = home.body.users[1].uuid;
    for (const query of ["", "?pin=0000"]) {
      const refused = await json(api(`/home/users/${kit}/switch${query}`), { method: "POST", headers: auth });
      assert.equal(refused.status, 401);
    }
    const switched = await json(api(`/home/users/${kit}/switch?pin=1234`), { method: "POST", headers: auth });
    assert.equal(switched.status, 201);
    const user = await json(api("/user"), { headers: { ...CLIENT, "X-Plex-Token": switched.body.authToken } });
    assert.equal(user.body.title, "Kit");
    const guest = await json(api(`/home/users/${home.body.users[2].uuid}/switch`), { method: "POST", headers: auth });
    assert.equal(guest.status, 201, "an unprotected profile needs no PIN");
  });
});
