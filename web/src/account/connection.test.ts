import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { connectResource, isLocalAddress } from "./connection";
import type { PlexConnection, PlexResource } from "./plexAccount";

describe("isLocalAddress", () => {
  it.each([
    ["http://192.168.1.20:32400", true],
    ["https://192-168-1-20.0123abcd.plex.direct:32400", true],
    ["http://172.32.0.1", false],
    ["http://172.31.255.1", true],
    ["http://100.64.0.1", true],
    ["http://100.128.0.1", false],
    ["http://[fe80::1]:32400", true],
    ["http://[fd00::5]:32400", true],
    ["http://nas:32400", true],
    ["http://den.local:32400", true],
    ["https://plex.example.com", false],
    ["https://8-8-8-8.0123abcd.plex.direct:32400", false],
    ["not an address", false],
  ])("%s is local: %s", (address, local) => {
    expect(isLocalAddress(address)).toBe(local);
  });
});

/** A network whose hosts answer /identity after a delay (in fake time), or never. */
function fakeNetwork(hosts: Record<string, { after: number; machineId?: string } | "refuse">, tokens: unknown[] = []) {
  const asked: { host: string; at: number }[] = [];
  vi.stubGlobal("fetch", (input: string, init: RequestInit) => {
    const url = new URL(input);
    asked.push({ host: url.host, at: Date.now() });
    tokens.push(new Headers(init.headers).get("X-Plex-Token"));
    const host = hosts[url.host];
    if (!host || host === "refuse") return Promise.reject(new TypeError("connection refused"));
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => resolve(new Response(JSON.stringify({ MediaContainer: { machineIdentifier: host.machineId ?? "m1" } }))),
        host.after,
      );
      init.signal?.addEventListener("abort", () => {
        clearTimeout(timer);
        reject(new DOMException("aborted", "AbortError"));
      });
    });
  });
  return asked;
}

const connection = (host: string, local: boolean, relay = false): PlexConnection => ({
  uri: `http://${host}`, local, relay, protocol: "http", address: host, port: 32400, IPv6: false,
});

const resource = (connections: PlexConnection[]): PlexResource => ({
  id: "m1", name: "Den", owned: true, accessToken: "tok", productVersion: "", platform: "", presence: true,
  publicAddress: "", sourceTitle: "", httpsRequired: false, connections,
});

describe("connection race", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("lets a stalled local candidate lose at 6 s, then tries remote, then a relay with 12 s", async () => {
    const asked = fakeNetwork({ "local:1": { after: 7000 }, "remote:1": "refuse", "relay:1": { after: 11000 } });
    const race = connectResource(resource([
      connection("relay:1", false, true), connection("remote:1", false), connection("local:1", true),
    ]));
    await vi.advanceTimersByTimeAsync(30000);
    await expect(race).resolves.toEqual({ uri: "http://relay:1", machineId: "m1", name: "Den", local: false, relay: true });
    expect(asked).toEqual([
      { host: "local:1", at: 0 },
      { host: "remote:1", at: 6000 },
      { host: "relay:1", at: 6000 },
    ]);
  });

  it("takes a local answer over a relay without asking the relay", async () => {
    const asked = fakeNetwork({ "local:1": { after: 300 }, "relay:1": { after: 10 } });
    const race = connectResource(resource([connection("relay:1", false, true), connection("local:1", true)]));
    await vi.advanceTimersByTimeAsync(1000);
    await expect(race).resolves.toMatchObject({ uri: "http://local:1", local: true, relay: false });
    expect(asked.map((entry) => entry.host)).toEqual(["local:1"]);
  });

  it("tries the previous address alone first, even a remote one", async () => {
    const asked = fakeNetwork({ "local:1": { after: 10 }, "remote:1": { after: 10 } });
    const race = connectResource(resource([connection("local:1", true), connection("remote:1", false)]), "http://remote:1");
    await vi.advanceTimersByTimeAsync(1000);
    await expect(race).resolves.toMatchObject({ uri: "http://remote:1" });
    expect(asked.map((entry) => entry.host)).toEqual(["remote:1"]);
  });

  it("skips an answer without a machine identifier and fails at once without http candidates", async () => {
    fakeNetwork({ "local:1": { after: 10, machineId: "" }, "remote:1": { after: 10 } });
    const race = connectResource(resource([connection("local:1", true), connection("remote:1", false)]));
    await vi.advanceTimersByTimeAsync(1000);
    await expect(race).resolves.toMatchObject({ uri: "http://remote:1" });

    const asked = fakeNetwork({});
    await expect(connectResource(resource([{ ...connection("x", true), uri: "plex://x" }]))).rejects.toThrow(
      "Cannot reach Den. Check that the server is online and reachable from this computer.",
    );
    expect(asked).toEqual([]);
  });

  it("passes over an address that answers as another server, and says so when no address answers as the server", async () => {
    const tokens: unknown[] = [];
    fakeNetwork({ "local:1": { after: 10, machineId: "other" }, "remote:1": { after: 10 } }, tokens);
    const race = connectResource(resource([connection("local:1", true), connection("remote:1", false)]));
    await vi.advanceTimersByTimeAsync(1000);
    await expect(race).resolves.toMatchObject({ uri: "http://remote:1", machineId: "m1" });

    fakeNetwork({ "local:1": { after: 10, machineId: "other" } }, tokens);
    const lost = connectResource(resource([connection("local:1", true), connection("remote:1", false)]));
    lost.catch(() => {});
    await vi.advanceTimersByTimeAsync(10000);
    await expect(lost).rejects.toThrow("Cannot reach Den. The address local:1 answers as another Plex Media Server.");
    // Who answers is asked without a token; the token goes out only once the server is known.
    expect(tokens).toEqual([null, null, null, null]);
  });
});
