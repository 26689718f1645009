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

  test("the sign-in page approves a PIN only for the client identifier that made it", async () => {
    const created = await json(api("/pins?strong=1"), { method: "POST", headers: CLIENT });
    const approve = (clientIdentifier: string) => control(fake(), "/pins/approve", { code: created.body.code, clientIdentifier });
    const cases: [string, number, string | undefined][] = [
      ["", 400, "The sign-in address has no client identifier."],
      ["someone-else", 400, "This code was made by another app."],
      ["test-client", 200, undefined],
    ];
    for (const [client, status, error] of cases) {
      const res = await approve(client);
      assert.deepEqual([res.status, res.body.error], [status, error], client);
    }
    const page = await fetch(`${fake().addresses.signIn}/auth`);
    assert.match(await page.text(), /clientIdentifier:q\.get\('clientID'\)/, "the page passes the address's client identifier");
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
    assert.deepEqual(home.connections.map((c: any) => [c.protocol, c.local, c.relay, c.uri]), [
      ["https", true, false, uri(fake(), "home.local").replace("http:", "https:")],
      ["http", true, false, uri(fake(), "home.local")],
      ["https", false, false, uri(fake(), "home.remote").replace("http:", "https:")],
      ["http", false, false, uri(fake(), "home.remote")],
      ["https", false, true, uri(fake(), "home.relay").replace("http:", "https:")],
      ["http", false, true, uri(fake(), "home.relay")],
    ], "https beside plain http, as asked by includeHttps");
    const plain = await json(api("/resources"), { headers: { ...CLIENT, "X-Plex-Token": t.token } });
    assert.deepEqual(plain.body[0].connections.map((c: any) => c.uri), [uri(fake(), "home.local"), uri(fake(), "home.remote")], "no https and no relay unless asked");
    await assert.rejects(fetch(`${home.connections[0].uri}/identity`), "the https connections do not answer");
    home.connections = home.connections.filter((c: any) => c.protocol === "http");
    for (const c of home.connections) {
      const identity = await json(`${c.uri}/identity`);
      assert.equal(identity.body.MediaContainer.machineIdentifier, home.clientIdentifier);
    }
    await assert.rejects(fetch(`${servers[2].connections[0].uri}/identity`), "a server that is down drops the connection");
  });

  test("a managed profile owns no server and gets server tokens of its own", async () => {
    const { body: admin } = await control(fake(), "/tokens", {});
    const { body: kit } = await control(fake(), "/tokens", { user: 1002 });
    const list = async (token: string) => (await json(api("/resources"), { headers: { ...CLIENT, "X-Plex-Token": token } })).body.filter((d: any) => d.provides === "server");
    const [adminServers, kitServers] = [await list(admin.token), await list(kit.token)];
    assert.deepEqual(kitServers.map((s: any) => [s.name, s.owned, s.sourceTitle]), [
      ["Lumaret Home", false, "Ada"],
      ["Cabin", false, "Robin"],
      ["Attic NAS", false, "Ada"],
    ]);
    assert.notEqual(kitServers[0].accessToken, adminServers[0].accessToken);
    const user = await json(api("/user"), { headers: { ...CLIENT, "X-Plex-Token": kit.token } });
    assert.equal(user.body.homeAdmin, false);
    const library = await json(`${uri(fake(), "home.local")}/library/sections`, { headers: { "X-Plex-Token": kitServers[0].accessToken } });
    assert.equal(library.status, 200, "the profile's own server token reaches the library");
  });

  test("answers XML unless the request asks for JSON", async () => {
    const { body: t } = await control(fake(), "/tokens", {});
    const xml = async (path: string, headers: Record<string, string>, init: RequestInit = {}) => {
      const res = await fetch(api(path), { ...init, headers: { "X-Plex-Client-Identifier": "test-client", ...headers } });
      assert.match(res.headers.get("content-type") ?? "", /^application\/xml/, path);
      return [res.status, await res.text()] as const;
    };
    const cases: [string, Record<string, string>, RequestInit, number, RegExp][] = [
      ["/user", { "X-Plex-Token": t.token }, {}, 200, /^<\?xml[^>]*>\n<user id="1001" uuid="a3f1c2d4e5b60718" username="ada"[^>]*><subscription active="1"/],
      ["/resources?includeHttps=1", { "X-Plex-Token": t.token }, {}, 200, /^<\?xml[^>]*>\n<resources><resource name="Lumaret Home"[^>]*owned="1"[^>]*><connections><connection protocol="https"/],
      ["/home/users", { "X-Plex-Token": t.token }, {}, 200, /<home id="5150"[^>]*><users><user id="1001"/],
      ["/pins?strong=1", {}, { method: "POST" }, 201, /^<\?xml[^>]*>\n<pin id="\d+" code="\w{25}"[^>]*><location /],
      ["/user", { "X-Plex-Token": "nope" }, {}, 401, /<errors><error code="1001" message="User could not be authenticated" status="401"\/><\/errors>/],
    ];
    for (const [path, headers, init, status, shape] of cases) {
      const [got, body] = await xml(path, headers, init);
      assert.equal(got, status, path);
      assert.match(body, shape, path);
    }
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
    // A wrong or missing PIN and a withdrawn session are both refused with 401, each with its own error.
    for (const query of ["", "?pin=0000"]) {
      const refused = await json(api(`/home/users/${kit}/switch${query}`), { method: "POST", headers: auth });
      assert.deepEqual([refused.status, refused.body], [401, { errors: [{ code: 1041, message: "Invalid PIN", status: 401 }] }]);
    }
    const switched = await json(api(`/home/users/${kit}/switch?pin=1234`), { method: "POST", headers: auth });
    assert.equal(switched.status, 201);
    const user = await json(api("/user"), { headers: { ...CLIENT, "X-Plex-Token": switched.body.authToken } });
    assert.equal(user.body.title, "Kit");
    const guest = await json(api(`/home/users/${home.body.users[2].uuid}/switch`), { method: "POST", headers: auth });
    assert.equal(guest.status, 201, "an unprotected profile needs no PIN");

    const { body: other } = await control(fake(), "/tokens", {});
    const withdrawn = { ...CLIENT, "X-Plex-Token": other.token };
    assert.equal((await json(api("/users/signout"), { method: "DELETE", headers: withdrawn })).status, 204);
    const refused = await json(api(`/home/users/${kit}/switch?pin=1234`), { method: "POST", headers: withdrawn });
    assert.deepEqual([refused.status, refused.body], [401, { errors: [{ code: 1001, message: "User could not be authenticated", status: 401 }] }]);
  });
});
