import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { json, startServer, type Handler } from "../test/server";
import { waitFor } from "../test/waitFor";

// The desktop program with a keyring that can refuse a write (its unlock prompt dismissed) or
// hold one back (the prompt still open); each "start" loads the page's modules afresh.

type Server = Awaited<ReturnType<typeof startServer>>;
let account: Server;
let accountRoutes: Record<string, Handler> = {};
const servers: Record<string, Server> = {};
const tokens = { own: "own-token", friend: "friend-token", shared: "shared-token" };
// Another machine can take a server's address: it then answers its identity, or only its root, as that one.
let identityAs: Record<string, string> = {};
let rootAs: Record<string, string> = {};
// Or some other web server takes it, refusing the identity question.
let identityStatus: Record<string, number> = {};
let revoked: Server;

const keyring = new Map<string, string>();
let refuseWrites = false;
let refuseDeletes = false;
let holdWrites = false;
const heldWrites: (() => void)[] = [];

const resource = (key: keyof typeof tokens, owned: boolean) => ({
  clientIdentifier: key, name: key, provides: "server", owned, accessToken: tokens[key], presence: true,
  connections: [{ uri: servers[key].url, local: true, relay: false }],
});

beforeAll(async () => {
  account = await startServer(new Proxy({}, { get: (_t, key: string) => accountRoutes[key] }));
  for (const key of Object.keys(tokens)) {
    const answer = (res: Parameters<Handler>[1], machine: string) =>
      json(res, 200, { MediaContainer: { machineIdentifier: machine, friendlyName: machine } });
    servers[key] = await startServer({
      "/": (_req, res) => answer(res, rootAs[key] ?? key),
      "/identity": (_req, res) => (identityStatus[key] ? json(res, identityStatus[key], {}) : answer(res, identityAs[key] ?? key)),
    });
  }
  // A server that no longer accepts the token a manual connection saved.
  revoked = await startServer({
    "/identity": (_req, res) => json(res, 200, { MediaContainer: { machineIdentifier: "revoked" } }),
    "/": (_req, res) => json(res, 401, {}),
  });
});
afterAll(async () => {
  vi.doUnmock("../platform/http");
  delete window.__LUMARET__;
  await Promise.all([account, revoked, ...Object.values(servers)].map((server) => server.close()));
});

beforeEach(() => {
  keyring.clear();
  refuseWrites = false;
  refuseDeletes = false;
  holdWrites = false;
  heldWrites.length = 0;
  accountRoutes = {};
  identityAs = {};
  rootAs = {};
  identityStatus = {};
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
      if (name === "secret_delete") {
        if (refuseDeletes) throw "Couldn't access platform secure storage: the keyring refused to delete";
        return void keyring.delete(key);
      }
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
  for (const [key, server] of Object.entries({ ...servers, revoked })) {
    if (server.log.length) sent[key] = server.log.map((entry) => entry.headers["x-plex-token"] as string | undefined);
    server.log.length = 0;
  }
  return sent;
}

describe("a server token the keyring would not keep", () => {
  it("of a manual connection after an expired session: the next start sends nothing anywhere", async () => {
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
    expect(received()).toEqual({ own: [undefined, tokens.own] });
  });
});

describe("the stored server token", () => {
  it("goes only to the server it was stored for, also when an older choice's write lands after a newer choice", async () => {
    keyring.set("account-token", "acct");
    accountAnswers(200, [resource("own", true), resource("shared", false)]);
    const page = await start();
    holdWrites = true;
    const older = page.getState().chooseServer(page.getState().resources[0]);
    await waitFor(() => expect(heldWrites).toHaveLength(1));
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
    expect(received()).toEqual({ own: [undefined, tokens.own] });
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

describe("every way into signed-out", () => {
  const connectedToOwn = (saved: object = {}) => {
    keyring.set("account-token", "acct");
    keyring.set("server-token", JSON.stringify({ server: "own", token: tokens.own }));
    localStorage.setItem("lumaret.server", JSON.stringify({ id: "own", name: "own", uri: servers.own.url, owned: true, ...saved }));
  };

  const arrivals: [string, () => Promise<Awaited<ReturnType<typeof start>>>][] = [
    ["a session withdrawn at a start", async () => {
      connectedToOwn();
      accountAnswers(401);
      return start();
    }],
    ["a session refused at a start (403)", async () => {
      connectedToOwn();
      accountAnswers(403);
      return start();
    }],
    ["a withdrawn session found by Try again", async () => {
      connectedToOwn();
      accountAnswers(200, [resource("own", true)]);
      const page = await start();
      expect(page.getState()).toMatchObject({ status: "ready" });
      accountAnswers(401);
      await page.getState().init();
      return page;
    }],
    ["a manual token refused at a start", async () => {
      keyring.set("server-token", JSON.stringify({ server: "revoked", token: "manual" }));
      localStorage.setItem("lumaret.server", JSON.stringify({ id: "revoked", name: "Den", uri: revoked.url, owned: false, manual: true }));
      return start();
    }],
    ["no account token at a start", async () => {
      connectedToOwn();
      keyring.delete("account-token");
      return start();
    }],
  ];

  it.each(arrivals)("leaves nothing of the sign-in on disk: %s", async (_case, arrive) => {
    localStorage.setItem("lumaret.recentSearches", JSON.stringify(["Alien"]));
    const page = await arrive();
    expect(page.getState()).toMatchObject({ status: "signed-out", server: null });
    expect(Object.fromEntries(keyring)).toEqual({});
    expect([localStorage.getItem("lumaret.server"), localStorage.getItem("lumaret.recentSearches")]).toEqual([null, null]);
  });

  it.each(arrivals)("says so when the keyring will not delete, and the next start sends no stored token anywhere: %s", async (_case, arrive) => {
    refuseDeletes = true;
    const page = await arrive();
    expect(page.getState()).toMatchObject({
      status: "signed-out",
      error: expect.stringContaining("Lumaret could not remove the saved sign-in: Couldn't access platform secure storage: the keyring refused to delete"),
    });

    refuseDeletes = false;
    accountAnswers(503);
    received();
    const next = await start();
    expect(received()).toEqual({});
    expect(next.getState()).toMatchObject({ server: null });
  });

  it("so another account's next start without the account service reaches nothing of the withdrawn account's", async () => {
    const users: Record<string, number> = { "acct-1": 200, "acct-2": 200 };
    let lists: Record<string, object[]> = {};
    let serviceDown = false;
    accountRoutes = {
      "/api/v2/user": (req, res) =>
        json(res, serviceDown ? 503 : users[req.headers["x-plex-token"] as string] ?? 401, { id: 1, title: "Ana" }),
      "/api/v2/resources": (req, res) => json(res, serviceDown ? 503 : 200, lists[req.headers["x-plex-token"] as string] ?? []),
    };
    // Account 1 is connected to its own server.
    keyring.set("account-token", "acct-1");
    lists = { "acct-1": [resource("own", true)], "acct-2": [resource("friend", false), resource("shared", false)] };
    expect((await start()).getState()).toMatchObject({ status: "ready", server: { machineId: "own" } });

    // Its session is withdrawn; account 2 signs in and quits at the chooser.
    users["acct-1"] = 401;
    const page = await start();
    expect(page.getState()).toMatchObject({ status: "signed-out" });
    await page.getState().completeSignIn("acct-2");
    expect(page.getState()).toMatchObject({ status: "choose-server", server: null });

    // The account service is down at the next start.
    serviceDown = true;
    received();
    account.log.length = 0;
    expect((await start()).getState()).toMatchObject({ status: "offline", server: null, accountToken: "acct-2" });
    expect(received()).toEqual({});
    expect(account.log.map((entry) => entry.headers["x-plex-token"])).toEqual(["acct-2"]);
  });
});

describe("a saved address that refuses the identity question", () => {
  const ownEntry = JSON.stringify({ server: "own", token: tokens.own });
  const den = (saved: object) => localStorage.setItem("lumaret.server", JSON.stringify({ id: "own", name: "Den", uri: servers.own.url, ...saved }));
  const notPlex = (host: string) => `The address ${host} does not answer as a Plex Media Server, so Lumaret did not send it Den’s access token.`;

  it.each([
    ["a manual server at a start (401)", 401, () => den({ owned: false, manual: true }), 503, "offline", notPlex, [undefined]],
    ["a manual server at a start (403)", 403, () => den({ owned: false, manual: true }), 503, "offline", notPlex, [undefined]],
    ["the account's server while the account service is down", 401, () => {
      keyring.set("account-token", "acct");
      den({ owned: true });
    }, 503, "offline", (host: string) => `${notPlex(host)} Lumaret cannot reach Plex right now. Downloaded titles are still available.`, [undefined]],
    ["the account's server at a start with the account service answering", 403, () => {
      keyring.set("account-token", "acct");
      den({ owned: true });
    }, 200, "choose-server", (host: string) => `Cannot reach own. The address ${host} answers, but not as a Plex Media Server.`, [undefined, undefined]],
  ] as const)("%s: is an address that answers as no Plex Media Server, not a refused token nor an unreachable server, and the pair stays", async (_case, status, arrange, service, screen, sentence, sent) => {
    keyring.set("server-token", ownEntry);
    arrange();
    identityStatus.own = status;
    accountAnswers(service, [resource("own", true)]);
    const keyringBefore = Object.fromEntries(keyring);
    const savedBefore = localStorage.getItem("lumaret.server");
    received();
    expect((await start()).getState()).toMatchObject({ status: screen, server: null, error: sentence(new URL(servers.own.url).host) });
    expect(received()).toEqual({ own: sent });
    expect([Object.fromEntries(keyring), localStorage.getItem("lumaret.server")]).toEqual([keyringBefore, savedBefore]);
  });
});

describe("a server at the saved address that is not the saved one", () => {
  const den = (saved: object) => localStorage.setItem("lumaret.server", JSON.stringify({ id: "own", name: "Den", uri: servers.own.url, ...saved }));
  const ownEntry = JSON.stringify({ server: "own", token: tokens.own });

  it.each([
    ["a manual server, without an account", () => {
      keyring.set("server-token", ownEntry);
      den({ owned: false, manual: true });
      identityAs.own = rootAs.own = "stranger";
    }, "signed-out", {}, { own: [undefined] }],
    ["the account's server while the account service is down", () => {
      keyring.set("account-token", "acct");
      keyring.set("server-token", ownEntry);
      den({ owned: true });
      identityAs.own = rootAs.own = "stranger";
    }, "choose-server", { "account-token": "acct" }, { own: [undefined] }],
    ["an owned server without its own token, while the account service is down", () => {
      keyring.set("account-token", "acct");
      den({ owned: true });
      identityAs.own = rootAs.own = "stranger";
    }, "choose-server", { "account-token": "acct" }, { own: [undefined] }],
    ["a manual server whose identity is the saved one's but whose root answers as another", () => {
      keyring.set("server-token", ownEntry);
      den({ owned: false, manual: true });
      rootAs.own = "stranger";
    }, "signed-out", {}, { own: [undefined, tokens.own] }],
  ])("%s: gets no token after its identity, the pair is forgotten, and the user is told", async (_case, arrange, status, keyringAfter, sent) => {
    arrange();
    accountAnswers(503);
    received();
    expect((await start()).getState()).toMatchObject({
      status,
      server: null,
      error: `The server at ${new URL(servers.own.url).host} is no longer Den, so Lumaret did not send it Den’s access token.`,
    });
    expect(received()).toEqual(sent);
    expect(Object.fromEntries(keyring)).toEqual(keyringAfter);
    expect(localStorage.getItem("lumaret.server")).toBeNull();
  });

  it("with the account's token held, says so when the keyring will not delete the forgotten server's token", async () => {
    keyring.set("account-token", "acct");
    keyring.set("server-token", ownEntry);
    den({ owned: true });
    identityAs.own = "stranger";
    accountAnswers(503);
    refuseDeletes = true;
    expect((await start()).getState()).toMatchObject({
      status: "choose-server",
      error: `The server at ${new URL(servers.own.url).host} is no longer Den, so Lumaret did not send it Den’s access token. ` +
        "Lumaret could not remove the saved access token: Couldn't access platform secure storage: the keyring refused to delete",
    });
    expect(localStorage.getItem("lumaret.server")).toBeNull();
  });
});
