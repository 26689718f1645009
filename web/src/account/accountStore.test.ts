import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { json, startServer, type Handler } from "../test/server";
import { screenFor } from "../boot/screenFor";
import { ServerClient } from "../plex/serverClient";
import { expiredMessage, lostServerMessage, useAccountStore } from "./accountStore";
import type { PlexUser } from "./plexAccount";
import { savedServer } from "./savedServer";

type Server = Awaited<ReturnType<typeof startServer>>;
let account: Server;
let media: Server;
let slow: Server;
let accountRoutes: Record<string, Handler> = {};

const identity = (machineId: string): Handler => (_req, res) => json(res, 200, { MediaContainer: { machineIdentifier: machineId, friendlyName: machineId } });

beforeAll(async () => {
  account = await startServer(new Proxy({}, { get: (_t, key: string) => accountRoutes[key] }));
  media = await startServer({ "/identity": identity("fast"), "/": identity("fast") });
  slow = await startServer({ "/identity": (req, res) => setTimeout(() => identity("slow")(req, res, new URL("http://x")), 300) });
  localStorage.setItem("lumaret.dev.endpoints", JSON.stringify({ plexTv: account.url, plexApp: account.url }));
});
afterAll(async () => {
  await Promise.all([account.close(), media.close(), slow.close()]);
});

const server = (id: string, url: string, extra: object = {}) => ({
  clientIdentifier: id, name: id, provides: "server", owned: true, accessToken: `token-${id}`, presence: true,
  connections: [{ uri: url, local: true, relay: false }], ...extra,
});

beforeEach(() => {
  account.log.length = 0;
  media.log.length = 0;
  useAccountStore.setState({ status: "loading", error: "", accountToken: null, user: null, resources: [], server: null, connection: null });
  accountRoutes = {
    "/api/v2/user": (req, res) =>
      req.headers["x-plex-token"] === "good" ? json(res, 200, { id: 1, title: "Ana" }) : json(res, 401, {}),
    "/api/v2/resources": (_req, res) => json(res, 200, [server("fast", media.url)]),
  };
});

const state = () => useAccountStore.getState();

describe("init", () => {
  it("signs out an expired account token and forgets it", async () => {
    localStorage.setItem("lumaret.dev.secret.account-token", "stale");
    await state().init();
    expect(state()).toMatchObject({ status: "signed-out", error: expiredMessage, accountToken: null });
    expect(localStorage.getItem("lumaret.dev.secret.account-token")).toBeNull();
  });

  it("connects to the only server and keeps its token out of local storage records", async () => {
    localStorage.setItem("lumaret.dev.secret.account-token", "good");
    await state().init();
    expect(state()).toMatchObject({ status: "ready", error: "", connection: { local: true, relay: false } });
    expect(state().server).toMatchObject({ uri: media.url, machineId: "fast", token: "token-fast", owned: true });
    expect(savedServer()).toEqual({ id: "fast", name: "fast", uri: media.url, owned: true });
    expect(media.log.map((entry) => [entry.path, entry.headers["x-plex-token"]])).toEqual([["/identity", undefined]]);
  });

  describe("an owned server listed without its own token, whose saved address another machine now answers", () => {
    /** Starts with the saved address taken by another machine; answers what that machine was asked, and its address. */
    async function startAt(connections: (strangerUrl: string) => object[]) {
      const stranger = await startServer({ "/identity": identity("stranger"), "/": identity("stranger") });
      try {
        localStorage.setItem("lumaret.dev.secret.account-token", "good");
        localStorage.setItem("lumaret.server", JSON.stringify({ id: "fast", name: "Den", uri: stranger.url, owned: true }));
        accountRoutes["/api/v2/resources"] = (_req, res) =>
          json(res, 200, [server("fast", stranger.url, { name: "Den", accessToken: "", connections: connections(stranger.url) })]);
        await state().init();
        return { asked: stranger.log.map((entry) => [entry.path, entry.headers["x-plex-token"]]), host: new URL(stranger.url).host };
      } finally {
        await stranger.close();
      }
    }
    // The saved address is asked alone first, then again with the other local addresses.
    const onlyAskedWhoItIs = [["/identity", undefined], ["/identity", undefined]];

    it("gets only the tokenless question, and the account token goes to the address that answers as the server", async () => {
      const { asked } = await startAt((stranger) => [{ uri: stranger, local: true, relay: false }, { uri: media.url, local: false, relay: false }]);
      expect(state()).toMatchObject({ status: "ready", server: { uri: media.url, machineId: "fast", token: "good" } });
      expect(asked).toEqual(onlyAskedWhoItIs);
      expect(savedServer()).toEqual({ id: "fast", name: "Den", uri: media.url, owned: true });
    });

    it("gets only the tokenless question; with no other address the chooser names the change", async () => {
      const { asked, host } = await startAt((stranger) => [{ uri: stranger, local: true, relay: false }]);
      expect(state()).toMatchObject({
        status: "choose-server", server: null,
        error: `The server at ${host} is no longer Den, so Lumaret did not send it Den’s access token.`,
      });
      expect(asked).toEqual(onlyAskedWhoItIs);
      expect(savedServer()).toBeNull();
      // A choice that fails there says why.
      await state().chooseServer(state().resources[0]);
      expect(state()).toMatchObject({ status: "choose-server", error: expect.stringContaining("Cannot reach Den.") });
    });
  });

  it("shows the sentence of a failed server list, not that there are no servers", async () => {
    localStorage.setItem("lumaret.dev.secret.account-token", "good");
    accountRoutes["/api/v2/resources"] = (_req, res) => json(res, 503, {});
    await state().init();
    expect(state()).toMatchObject({ status: "choose-server", error: "The Plex server reported an error (503)." });
  });

  it("reaches a saved manual server with its own token, asking the account service only about that token", async () => {
    localStorage.setItem("lumaret.server", JSON.stringify({ id: "fast", name: "fast", uri: media.url, owned: false, manual: true }));
    localStorage.setItem("lumaret.dev.secret.server-token", "manual-token");
    localStorage.setItem("lumaret.dev.secret.account-token", "good");
    await state().init();
    expect(state()).toMatchObject({ status: "ready", accountToken: null });
    expect(account.log.map((entry) => [entry.path, entry.headers["x-plex-token"]])).toEqual([["/api/v2/user", "manual-token"]]);
  });

  it("returns to sign-in when a saved manual server refuses its token, and forgets that server", async () => {
    const refusing = await startServer({ "/identity": identity("den"), "/": (_req, res) => json(res, 401, {}) });
    try {
      localStorage.setItem("lumaret.server", JSON.stringify({ id: "den", name: "Den", uri: refusing.url, owned: false, manual: true }));
      localStorage.setItem("lumaret.dev.secret.server-token", "revoked");
      await state().init();
      expect(state()).toMatchObject({ status: "signed-out", error: "Den no longer accepts the saved access token. Connect again or sign in." });
      expect([savedServer(), localStorage.getItem("lumaret.dev.secret.server-token")]).toEqual([null, null]);
    } finally {
      await refusing.close();
    }
  });

  it("forgets the server and the user when Try again finds the session withdrawn, so another account's sign-in starts clean", async () => {
    localStorage.setItem("lumaret.dev.secret.account-token", "withdrawn");
    const lost = new ServerClient(media.url, "token-fast", "fast", "Den", true, true);
    useAccountStore.setState({
      status: "offline", error: lostServerMessage("Den"), accountToken: "withdrawn", user: { title: "Bo" } as PlexUser,
      server: lost, connection: { local: true, relay: false },
    });
    await state().init();
    expect(state()).toMatchObject({ status: "signed-out", error: expiredMessage, user: null, server: null, connection: null });

    accountRoutes["/api/v2/resources"] = (_req, res) => json(res, 200, [server("fast", media.url), server("other", media.url)]);
    const screens = new Set<string>();
    const stop = useAccountStore.subscribe((s) => screens.add(screenFor(s.status, s.server !== null, s.connectingFrom)));
    await state().completeSignIn("good");
    stop();
    // The chooser throughout, and without the withdrawn session's server to keep.
    expect([...screens]).toEqual(["chooser"]);
    expect(state()).toMatchObject({ status: "choose-server", user: { title: "Ana" }, server: null });
  });

  it("never sends the account token to a shared server that came without its own token", async () => {
    localStorage.setItem("lumaret.dev.secret.account-token", "good");
    accountRoutes["/api/v2/resources"] = (_req, res) => json(res, 200, [server("fast", media.url, { owned: false, accessToken: "" })]);
    await state().init();
    expect(state()).toMatchObject({ status: "choose-server", error: "Plex gave no access token for fast." });
    expect(media.log.filter((entry) => entry.headers["x-plex-token"] === "good")).toEqual([]);
  });
});

describe("connecting", () => {
  it("lets a newer choice supersede an older one still racing", async () => {
    localStorage.setItem("lumaret.dev.secret.account-token", "good");
    useAccountStore.setState({ accountToken: "good", status: "choose-server" });
    const older = state().chooseServer((await import("./plexAccount")).parseResource(server("slow", slow.url), "good"));
    const newer = state().chooseServer((await import("./plexAccount")).parseResource(server("fast", media.url), "good"));
    await Promise.all([older, newer]);
    expect(state()).toMatchObject({ status: "ready" });
    expect(state().server?.machineId).toBe("fast");
    expect(savedServer()?.id).toBe("fast");
    expect(JSON.parse(localStorage.getItem("lumaret.dev.secret.server-token")!)).toEqual({ server: "fast", token: "token-fast" });
  });

  it("keeps the sign-in screen with the sentence when a manual connection from it fails", async () => {
    useAccountStore.setState({ status: "signed-out" });
    const attempt = state().connectManual(`${account.url}/nowhere`, "t");
    expect(state()).toMatchObject({ status: "connecting", connectingFrom: "sign-in" });
    await expect(attempt).rejects.toThrow("This address is not a Plex Media Server.");
    expect(state()).toMatchObject({ status: "signed-out", error: "This address is not a Plex Media Server.", connectingFrom: null });
  });

  it("signs out: both secrets and the saved server go, the client identifier stays", async () => {
    localStorage.setItem("lumaret.clientId", "id-1");
    localStorage.setItem("lumaret.server", "{}");
    localStorage.setItem("lumaret.dev.secret.account-token", "a");
    localStorage.setItem("lumaret.dev.secret.server-token", "s");
    useAccountStore.setState({ status: "ready", accountToken: "a" });
    await state().signOut();
    expect(state()).toMatchObject({ status: "signed-out", accountToken: null, server: null, error: "" });
    expect({ ...localStorage }).toEqual({ "lumaret.clientId": "id-1" });
    expect(account.log).toEqual([]);
  });
});

describe("account service answers", () => {
  it("reads PINs, profile switches and the server list as the account service gives them", async () => {
    const { checkPin, switchHomeUser, fetchResources } = await import("./plexAccount");
    accountRoutes["/api/v2/pins/7"] = (_req, res) => json(res, 200, { id: 7, authToken: "null" });
    expect(await checkPin({ id: 7, code: "ABCD" })).toBeNull();

    accountRoutes["POST /api/v2/home/users/u1/switch"] = (_req, res) => json(res, 201, { authToken: "" });
    await expect(switchHomeUser("good", "u1")).rejects.toMatchObject({ message: "Plex did not accept this profile PIN.", status: 401 });
    expect(account.log.at(-1)!.query.has("pin")).toBe(false);
    // Both refusals come as 401: the service's own error says whether the PIN or the session was refused.
    accountRoutes["POST /api/v2/home/users/u1/switch"] = (_req, res) => json(res, 401, { errors: [{ code: 1041, message: "Invalid PIN", status: 401 }] });
    await expect(switchHomeUser("good", "u1", "0000")).rejects.toMatchObject({ message: "Plex did not accept this profile PIN." });
    accountRoutes["POST /api/v2/home/users/u1/switch"] = (_req, res) => json(res, 401, { errors: [{ code: 1001, message: "User could not be authenticated", status: 401 }] });
    await expect(switchHomeUser("withdrawn", "u1", "1234")).rejects.toMatchObject({ message: "Plex declined this request. Sign in again or check your access to this server.", status: 401 });
    accountRoutes["POST /api/v2/home/users/u1/switch"] = (_req, res) => json(res, 403, {});
    await expect(switchHomeUser("good", "u1", "1234")).rejects.toMatchObject({ message: "Plex declined this request. Sign in again or check your access to this server.", status: 403 });

    accountRoutes["/api/v2/resources"] = (_req, res) =>
      json(res, 200, [
        { clientIdentifier: "player", name: "TV", provides: "player" },
        { clientIdentifier: "b", name: "Beta", provides: "server", owned: false, presence: true },
        { clientIdentifier: "a", name: "Alpha", provides: "client,server", owned: true, presence: false },
      ]);
    useAccountStore.setState({ accountToken: "good" });
    expect((await state().refreshResources()).map((r) => r.name)).toEqual(["Alpha", "Beta"]);
    expect((await fetchResources("good")).find((r) => r.id === "a")?.accessToken).toBe("good");
  });
});
