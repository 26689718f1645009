import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { json, startServer } from "../test/server";
import { clientIdentifier, plexQueryParams, setClientInfo } from "./clientInfo";
import { PlexError, plexRequest, withParams } from "./request";
import { ServerClient } from "./serverClient";

let server: Awaited<ReturnType<typeof startServer>>;

beforeAll(async () => {
  server = await startServer({
    "/json": (_req, res) => json(res, 200, { MediaContainer: { size: 1 } }),
    "/empty": (_req, res) => res.writeHead(204).end(),
    "/text": (_req, res) => res.writeHead(200, { "Content-Type": "text/plain" }).end("OK"),
    "/status": (_req, res, url) => json(res, Number(url.searchParams.get("code")), { errors: [] }),
    "/stall-head": () => {},
    "/stall-body": (_req, res) => {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.write('{"MediaContainer":');
    },
    "/cut-body": (req, res) => {
      res.writeHead(200, { "Content-Type": "application/json", "Content-Length": "100" });
      res.write('{"a":');
      setTimeout(() => req.socket.destroy(), 20);
    },
  });
});
afterAll(() => server.close());

const failure = (promise: Promise<unknown>) =>
  promise.then(
    () => null,
    (error: PlexError) => ({ message: error.message, status: error.status }),
  );

describe("plexRequest", () => {
  it("sends every identification header, the token only when given", async () => {
    setClientInfo("1.2.3", "Ana’s Café — Den", "12");
    await plexRequest(`${server.url}/json`, "tok");
    await plexRequest(`${server.url}/json`, null);
    const [withToken, without] = server.log.slice(-2).map((entry) => entry.headers);
    expect(withToken).toMatchObject({
      accept: "application/json",
      "x-plex-product": "Lumaret",
      "x-plex-version": "1.2.3",
      "x-plex-client-identifier": clientIdentifier(),
      "x-plex-platform": "Linux",
      "x-plex-platform-version": "12",
      "x-plex-device": "Linux",
      "x-plex-device-name": "Lumaret (Ana's Cafe - Den)",
      "x-plex-model": "Desktop",
      "x-plex-provides": "player",
      "x-plex-language": navigator.language,
      "x-plex-token": "tok",
    });
    expect(without["x-plex-token"]).toBeUndefined();
    expect(clientIdentifier()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(localStorage.getItem("lumaret.clientId")).toBe(clientIdentifier());
    expect(plexQueryParams()["X-Plex-Device-Name"]).toBe("Lumaret (Ana’s Café — Den)");
  });

  it("answers JSON, an empty record for an empty body, and text that is not JSON", async () => {
    expect(await plexRequest(`${server.url}/json`, null)).toEqual({ MediaContainer: { size: 1 } });
    expect(await plexRequest(`${server.url}/empty`, null)).toEqual({});
    expect(await plexRequest(`${server.url}/text`, null)).toBe("OK");
  });

  it.each([
    [401, "Plex declined this request. Sign in again or check your access to this server."],
    [403, "Plex declined this request. Sign in again or check your access to this server."],
    [404, "This item is no longer available."],
    [400, "Plex could not process this request."],
    [500, "The Plex server reported an error (500)."],
    [503, "The Plex server reported an error (503)."],
    [418, "Plex could not complete the request (418)."],
  ])("turns status %i into its sentence", async (code, message) => {
    expect(await failure(plexRequest(`${server.url}/status`, null, { params: { code } }))).toEqual({
      message,
      status: code,
    });
  });

  it("tells a time-out, an unreachable server and a cut body apart", async () => {
    const timeout = { message: "The server took too long to respond.", status: 0 };
    expect(await failure(plexRequest(`${server.url}/stall-head`, null, { timeout: 150 }))).toEqual(timeout);
    expect(await failure(plexRequest(`${server.url}/stall-body`, null, { timeout: 150 }))).toEqual(timeout);
    expect(await failure(plexRequest(`${server.url}/cut-body`, null, { timeout: 5000 }))).toEqual({
      message: "The connection to the server was lost.",
      status: 0,
    });
    expect(await failure(plexRequest("http://127.0.0.1:1/", null))).toEqual({
      message: "Could not reach the server.",
      status: 0,
    });
  });
});

describe("addresses", () => {
  it("withParams skips empty values, folds flags and replaces keys", () => {
    expect(withParams("http://h/a?b=1&x=%7E")).toBe("http://h/a?b=1&x=%7E");
    expect(withParams("http://h/a", { a: "", b: null, c: false, d: 5 })).toBe("http://h/a?c=0&d=5");
    expect(withParams("http://h/a?k=1&k=2&z=3", { k: "new value" })).toBe("http://h/a?k=new+value&z=3");
  });

  it("joins paths with one slash and signs only addresses of the server's own origin", () => {
    const client = new ServerClient("http://10.0.0.2:32400/", "secret", "m1", "Den", true, true);
    expect(client.url("/library/sections")).toBe("http://10.0.0.2:32400/library/sections");
    expect(client.url("https://other.example/x?y=1")).toBe("https://other.example/x?y=1");
    expect(client.signed("/a", { "X-Plex-Token": "forged" })).toBe("http://10.0.0.2:32400/a?X-Plex-Token=secret");
    expect(client.signed("https://other.example/x")).toBe("https://other.example/x");
    expect(client.image("", 240, 360)).toBe("");
  });

  it("asks artwork at the device pixel ratio, at most twice the size", () => {
    const client = new ServerClient("http://h:1", "t", "m", "n", true, true);
    window.devicePixelRatio = 3;
    const url = new URL(client.image("/library/metadata/1/thumb/9", 240, 360));
    expect([url.searchParams.get("width"), url.searchParams.get("height")]).toEqual(["480", "720"]);
    expect(url.searchParams.get("X-Plex-Token")).toBe("t");
  });

  it("keeps the server token off requests to a foreign origin", async () => {
    const client = new ServerClient("http://127.0.0.1:1", "secret", "m", "n", true, true);
    await client.get(`${server.url}/json`);
    expect(server.log.at(-1)!.headers["x-plex-token"]).toBeUndefined();
    const own = new ServerClient(server.url, "secret", "m", "n", true, true);
    expect(await own.container("/json")).toEqual({ size: 1 });
    expect(await own.container("/text")).toEqual({});
    expect(server.log.at(-1)!.headers["x-plex-token"]).toBe("secret");
  });
});
