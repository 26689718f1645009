import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { json, startServer, type Handler } from "../test/server";

// The desktop program with a keyring that can refuse a write (its unlock prompt dismissed) or
// hold one back (the prompt still open); each "start" loads the page's modules afresh.

type Server = Awaited<ReturnType<typeof startServer>>;
let account: Server;
let accountRoutes: Record<string, Handler> = {};
const servers: Record<string, Server> = {};
const tokens = { own: "own-token", friend: "friend-token", shared: "shared-token" };

const keyring = new Map<string, string>();
let refuseWrites = false;
let holdWrites = false;
const heldWrites: (() => void)[] = [];

const resource = (key: keyof typeof tokens, owned: boolean) => ({
  clientIdentifier: key, name: key, provides: "server", owned, accessToken: tokens[key], presence: true,
  connections: [{ uri: servers[key].url, local: true, relay: false }],
});

beforeAll(async () => {
  account = await startServer(new Proxy({}, { get: (_t, key: string) => accountRoutes[key] }));
  for (const key of Object.keys(tokens)) {
    const identity: Handler = (_req, res) => json(res, 200, { MediaContainer: { machineIdentifier: key, friendlyName: key } });
    servers[key] = await startServer({ "/": identity, "/identity": identity });
  }
});
afterAll(async () => {
  vi.doUnmock("../platform/http");
  delete window.__LUMARET__;
  await Promise.all([account, ...Object.values(servers)].map((server) => server.close()));
});

beforeEach(() => {
  keyring.clear();
  refuseWrites = false;
  holdWrites = false;
  heldWrites.length = 0;
  accountRoutes = {};
  localStorage.setItem("lumaret.dev.endpoints", JSON.stringify({ plexTv: account.url, plexApp: account.url }));
});

const accountAnswers = (user: number, list: object[] = []) => {
  accountRoutes = {
    "/api/v2/user": (_req, res) => json(res, user, { id: 1, title: "Ana" }),
    "/api/v2/resources": (_req, res) => json(res, 200, list),
  };
};

/** A fresh page of the desktop program, its account state settled by the start. */
async function start() {
  vi.resetModules();
  // The HTTP bridge is the native side's; here the test's own fetch stands in for it.
  vi.doMock("../platform/http", () => ({ httpFetch: (input: string, init?: RequestInit) => fetch(input, init) }));
  window.__LUMARET__ = {
    label: "main",
    automation: true,
    invoke: async (name: string, args: unknown) => {
      const { key, value } = args as { key: string; value: string };
      if (name === "secret_get") return keyring.get(key) ?? null;
      if (name === "secret_delete") return void keyring.delete(key);
      if (name === "secret_set") {
        if (refuseWrites) throw "Couldn't access platform secure storage: the keyring stayed locked";
        if (holdWrites) await new Promise<void>((release) => heldWrites.push(release));
        return void keyring.set(key, value);
      }
      if (name === "app_info") return { version: "2.0.0", deviceName: "Desk", osVersion: "12" };
      return null;
    },
    listen: () => () => {},
  };
  const { useAccountStore } = await import("./accountStore");
  await useAccountStore.getState().init();
  return useAccountStore;
}

/** Which token each server received since the logs were last cleared. */
function received() {
  const sent: Record<string, (string | undefined)[]> = {};
  for (const [key, server] of Object.entries(servers)) {
    if (server.log.length) sent[key] = server.log.map((entry) => entry.headers["x-plex-token"] as string | undefined);
    server.log.length = 0;
  }
  return sent;
}

describe("a server token the keyring would not keep", () => {
  it("leaves the previous server saved: a manual connection after an expired session sends nothing anywhere at the next start", async () => {
    keyring.set("account-token", "acct");
    accountAnswers(200, [resource("own", true)]);
    expect((await start()).getState()).toMatchObject({ status: "ready", server: { machineId: "own" } });

    accountAnswers(401);
    const page = await start();
    expect(page.getState()).toMatchObject({ status: "signed-out" });
    refuseWrites = true;
    await expect(page.getState().connectManual(servers.friend.url, tokens.friend)).rejects.toThrow("the keyring stayed locked");
    expect(page.getState()).toMatchObject({ status: "signed-out", error: expect.stringContaining("the keyring stayed locked") });

    refuseWrites = false;
    received();
    expect((await start()).getState()).toMatchObject({ status: "signed-out", server: null });
    expect(received()).toEqual({});
  });

  it("keeps the owned server when a switch to a shared one fails: the next start without the account service reaches the owned one", async () => {
    keyring.set("account-token", "acct");
    accountAnswers(200, [resource("own", true), resource("shared", false)]);
    const page = await start();
    await page.getState().chooseServer(page.getState().resources[0]);
    page.getState().showServerPicker();
    refuseWrites = true;
    await page.getState().chooseServer(page.getState().resources[1]);
    expect(page.getState()).toMatchObject({ status: "choose-server", error: expect.stringContaining("the keyring stayed locked") });

    refuseWrites = false;
    accountAnswers(503);
    received();
    expect((await start()).getState()).toMatchObject({ status: "ready", server: { machineId: "own" } });
    expect(received()).toEqual({ own: [tokens.own] });
  });
});

describe("the stored server token", () => {
  it("goes only to the server it was stored for, also when an older choice's write lands after a newer choice", async () => {
    keyring.set("account-token", "acct");
    accountAnswers(200, [resource("own", true), resource("shared", false)]);
    const page = await start();
    holdWrites = true;
    const older = page.getState().chooseServer(page.getState().resources[0]);
    await vi.waitFor(() => expect(heldWrites).toHaveLength(1));
    holdWrites = false;
    await page.getState().chooseServer(page.getState().resources[1]);
    heldWrites[0]();
    await older;
    expect(page.getState()).toMatchObject({ status: "ready", server: { machineId: "shared" } });

    accountAnswers(503);
    received();
    expect((await start()).getState()).toMatchObject({ status: "offline", server: null });
    expect(received()).toEqual({});
  });

  it("from before tokens named their server still reaches the saved server", async () => {
    keyring.set("account-token", "acct");
    keyring.set("server-token", tokens.own);
    localStorage.setItem("lumaret.server", JSON.stringify({ id: "own", name: "own", uri: servers.own.url, owned: true }));
    accountAnswers(503);
    received();
    expect((await start()).getState()).toMatchObject({ status: "ready", server: { machineId: "own" } });
    expect(received()).toEqual({ own: [tokens.own] });
  });

  it.each([
    ["an entry without its server", '{"token":"T"}'],
    ["a list", '["T"]'],
    ["an entry whose server is no text", '{"server":5,"token":"T"}'],
    ["a JSON text", '"T"'],
  ])("is none when the keyring holds JSON that is no entry: %s", async (_case, stored) => {
    keyring.set("account-token", "acct");
    keyring.set("server-token", stored);
    localStorage.setItem("lumaret.server", JSON.stringify({ id: "shared", name: "shared", uri: servers.shared.url, owned: false }));
    accountAnswers(503);
    received();
    expect((await start()).getState()).toMatchObject({ status: "offline", server: null });
    expect(received()).toEqual({});
  });
});
