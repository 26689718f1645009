import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { connect } from "node:net";
import { createInterface } from "node:readline";
import { beforeEach, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { CLIENT, control, json, serverToken, uri, useFake } from "./helpers.ts";

const fake = useFake();
const auth = () => ({ "X-Plex-Token": serverToken(fake(), "home") });
const addFault = async (spec: object) => (await control(fake(), "/faults", spec)).body[0].id as number;

beforeEach(async () => {
  await control(fake(), "/reset", {});
});

describe("fault injection", () => {
  test("status codes and non-JSON bodies, per path and listener, for a number of times", async () => {
    const cases: [object, string, number, string][] = [
      [{ path: "/library/sections", status: 503 }, "home.local", 503, "Fault injected: 503"],
      [{ path: "/library/sections", status: 418, body: "teapot" }, "home.local", 418, "teapot"],
      [{ path: "/library/sections", body: "OK" }, "home.relay", 200, "OK"],
      [{ path: "/library/*", status: 404 }, "home.local", 404, "Fault injected: 404"],
      [{ path: "/library/sections", status: 204 }, "home.local", 204, ""],
    ];
    for (const [spec, listener, status, body] of cases) {
      await control(fake(), "/faults", undefined, "DELETE");
      await addFault(spec);
      const res = await fetch(`${uri(fake(), listener)}/library/sections`, { headers: auth() });
      assert.deepEqual([res.status, await res.text()], [status, body], JSON.stringify(spec));
    }
    await control(fake(), "/faults", undefined, "DELETE");
    await addFault({ target: "home.local", path: "/identity", status: 500, times: 2 });
    const statuses = [];
    for (const listener of ["home.remote", "home.local", "home.local", "home.local"])
      statuses.push((await fetch(`${uri(fake(), listener)}/identity`)).status);
    assert.deepEqual(statuses, [200, 500, 500, 200], "scoped to one listener, and used up after two answers");
  });

  test("a rule with a query applies only to requests that carry each of its pairs", async () => {
    await addFault({ path: "/library/sections/1/all", query: { sort: "audienceRating:desc", genre: "100" }, status: 500 });
    const statuses = [];
    for (const query of ["sort=audienceRating:desc&genre=100&type=1", "sort=audienceRating:desc&genre=101", "genre=100", "genre=101&genre=100&sort=audienceRating%3Adesc"])
      statuses.push((await fetch(`${uri(fake(), "home.local")}/library/sections/1/all?${query}`, { headers: auth() })).status);
    assert.deepEqual(statuses, [500, 200, 200, 500]);
    assert.equal((await control(fake(), "/faults", { path: "/x", status: 500, query: { sort: 1 } })).status, 400);
  });

  test("a delay alone still gives the normal answer", async () => {
    await addFault({ target: "home", path: "/identity", delayMs: 150 });
    const res = await json(`${uri(fake(), "home.remote")}/identity`);
    assert.equal(res.body.MediaContainer.machineIdentifier, fake().addresses.servers[0].machineIdentifier);
  });

  test("stalls hold the head or the body; a cut or reset drops the connection", async () => {
    await addFault({ path: "/identity", stall: "head" });
    await assert.rejects(fetch(`${uri(fake(), "home.local")}/identity`, { signal: AbortSignal.timeout(300) }), { name: "TimeoutError" });

    await control(fake(), "/reset", {});
    await addFault({ path: "/library/sections", stall: "body" });
    const head = await fetch(`${uri(fake(), "home.local")}/library/sections`, { headers: auth(), signal: AbortSignal.timeout(500) });
    assert.equal(head.status, 200, "the head arrives");
    await assert.rejects(head.text(), { name: "TimeoutError" });

    await control(fake(), "/reset", {});
    await addFault({ path: "/library/sections", cut: true });
    const cut = await fetch(`${uri(fake(), "home.local")}/library/sections`, { headers: auth() });
    await assert.rejects(cut.text());

    await addFault({ path: "/identity", reset: true });
    await assert.rejects(fetch(`${uri(fake(), "home.local")}/identity`));
  });

  test("a murmured stall sends its head a line at a time while the rule stands, then falls silent", async () => {
    const id = await addFault({ path: "/identity", stall: "head", murmurMs: 20 });
    const socket = connect(Number(new URL(uri(fake(), "home.local")).port), "127.0.0.1");
    let heard = "";
    socket.on("data", (chunk) => (heard += String(chunk)));
    socket.write("GET /identity HTTP/1.1\r\nHost: x\r\n\r\n");
    const lines = () => heard.split("X-Still-Waiting: 1\r\n").length - 1;
    const end = Date.now() + 5000;
    while (lines() < 3) {
      if (Date.now() > end) assert.fail(`three lines of the head did not come within 5 s: ${JSON.stringify(heard)}`);
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    assert.match(heard, /^HTTP\/1\.1 200 OK\r\n/);
    assert.ok(!heard.includes("\r\n\r\n"), "the head never ends");
    await control(fake(), `/faults/${id}`, undefined, "DELETE");
    const after = lines();
    // Ten more intervals of the murmur's own: none of them writes once the rule is gone.
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.ok(lines() <= after + 1, `${lines() - after} lines after the rule was removed`);
    assert.ok(!socket.destroyed, "the answer is still held");
    socket.destroy();
  });

  test("a bad fault is refused with its reason", async () => {
    for (const spec of [{ status: 500 }, { path: "identity", status: 500 }, { path: "/x" }, { path: "/x", status: 99 }, { path: "/x", stall: "forever" }, { path: "/x", status: 500, murmurMs: 20 }, { path: "/x", stall: "head", murmurMs: 0 }]) {
      const res = await control(fake(), "/faults", spec);
      assert.equal(res.status, 400, JSON.stringify(spec));
      assert.equal(typeof res.body.error, "string");
    }
  });

  test("preflights are granted even on a faulted path, with the headers asked", async () => {
    await addFault({ path: "/identity", status: 500 });
    const res = await fetch(`${uri(fake(), "home.local")}/identity`, {
      method: "OPTIONS",
      headers: { Origin: "http://127.0.0.1:1", "Access-Control-Request-Method": "GET", "Access-Control-Request-Headers": "accept,x-plex-token,x-plex-product" },
    });
    assert.equal(res.status, 204);
    assert.equal(res.headers.get("access-control-allow-origin"), "*");
    assert.equal(res.headers.get("access-control-allow-headers"), "accept,x-plex-token,x-plex-product");
    assert.match(res.headers.get("access-control-allow-methods") ?? "", /DELETE/);
    const faulted = await fetch(`${uri(fake(), "home.local")}/identity`);
    assert.equal(faulted.headers.get("access-control-allow-origin"), "*", "a faulted answer is readable by the page too");
  });
});

describe("request log", () => {
  test("records target, method, decoded query, headers as sent, status and fault; control calls stay out", async () => {
    const faultId = await addFault({ target: "home.relay", path: "/hubs", status: 502 });
    const since = (await control(fake(), "/state")).body.lastRequest;
    await fetch(`${uri(fake(), "home.relay")}/hubs?count=20&title=a+b%2Cc&includeLibraryPlaylists=0`, { headers: { ...auth(), "X-Plex-Device-Name": "Lumaret (Browser preview)" } });
    await fetch(`${fake().addresses.account}/api/v2/pins?strong=1`, { method: "POST", headers: CLIENT });
    const { body } = await control(fake(), `/log?since=${since}`);
    assert.deepEqual(body.entries.map((e: any) => [e.target, e.method, e.path, e.status]), [
      ["home.relay", "GET", "/hubs", 502],
      ["account", "POST", "/api/v2/pins", 201],
    ]);
    const [hubs] = body.entries;
    assert.equal(hubs.fault, faultId);
    assert.deepEqual(hubs.query, [["count", "20"], ["title", "a b,c"], ["includeLibraryPlaylists", "0"]]);
    assert.ok(hubs.headers.some(([k, v]: string[]) => k === "X-Plex-Device-Name" && v === "Lumaret (Browser preview)"), "header names keep their spelling");
    const filtered = await control(fake(), `/log?server=home&path=/hubs`);
    assert.equal(filtered.body.entries.length, 1);
    await control(fake(), "/log", undefined, "DELETE");
    assert.deepEqual((await control(fake(), "/log")).body.entries, []);
  });

  // A client that waits for the fake to be idle must not wait for ever on a request whose client went away.
  test("an answer is open while it is held, and no longer once it is sent or its client leaves before its head", async () => {
    await addFault({ path: "/identity", stall: "head" });
    const since = (await control(fake(), "/state")).body.lastRequest;
    const entry = async () => (await control(fake(), `/log?since=${since}`)).body.entries[0];
    const until = async (what: string, check: (e: any) => boolean) => {
      const end = Date.now() + 5000;
      for (let last = await entry(); !(last && check(last)); last = await entry()) {
        if (Date.now() > end) assert.fail(`${what} did not happen within 5 s: ${JSON.stringify(last)}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    };
    const leaving = new AbortController();
    const held = fetch(`${uri(fake(), "home.local")}/identity`, { signal: leaving.signal }).catch(() => "left");
    await until("the held request being logged as open", (e) => e.open === true && e.status === null);
    leaving.abort();
    assert.equal(await held, "left");
    await until("the request whose client left being closed", (e) => e.open === false && e.status === null);

    await control(fake(), "/faults", undefined, "DELETE");
    const { body } = await control(fake(), "/state");
    await fetch(`${uri(fake(), "home.local")}/identity`);
    const answered = (await control(fake(), `/log?since=${body.lastRequest}`)).body.entries[0];
    assert.deepEqual([answered.status, answered.open], [200, false]);
  });
});

describe("command line", () => {
  const bin = fileURLToPath(new URL("../bin/fake-plex.mjs", import.meta.url));

  test("prints its addresses as one JSON line and stops on SIGTERM", async () => {
    const child = spawn(process.execPath, [bin, "--movies", "3", "--shows", "1", "--approve-after", "1"], { stdio: ["ignore", "pipe", "inherit"] });
    const exited = once(child, "exit");
    try {
      const [line] = (await once(createInterface({ input: child.stdout }), "line")) as [string];
      const addresses = JSON.parse(line);
      const headers = { "X-Plex-Token": addresses.servers[0].accessToken };
      const movies = await json(`${addresses.servers[0].connections[0].uri}/library/sections/1/all`, { headers });
      assert.equal(movies.body.MediaContainer.totalSize, 3);
      const pin = await json(`${addresses.account}/api/v2/pins`, { method: "POST", headers: CLIENT });
      const checked = await json(`${addresses.account}/api/v2/pins/${pin.body.id}`, { headers: CLIENT });
      assert.match(checked.body.authToken, /^acct-/);
    } finally {
      child.kill("SIGTERM");
    }
    assert.deepEqual(await exited, [0, null]);
  });

  test("refuses a bad argument and a non-loopback address", async () => {
    for (const args of [["--movies", "many"], ["--port", "home=1"], ["--port", "garage.local=0"], ["--host", "0.0.0.0"]]) {
      const child = spawn(process.execPath, [bin, ...args], { stdio: ["ignore", "ignore", "pipe"] });
      let stderr = "";
      child.stderr.on("data", (d) => (stderr += d));
      const [code] = await once(child, "exit");
      assert.notEqual(code, 0, args.join(" "));
      assert.match(stderr, /fake-plex: /);
    }
  });
});
