import { afterAll, afterEach, beforeAll, expect, it, vi } from "vitest";
import { json, startServer, type Handler } from "../test/server";
import { waitFor } from "../test/waitFor";

type Server = Awaited<ReturnType<typeof startServer>>;
let plex: Server;
let refusing: Server;

const identity = (machineId: string): Handler => (_req, res) => json(res, 200, { MediaContainer: { machineIdentifier: machineId, friendlyName: machineId } });

beforeAll(async () => {
  plex = await startServer({
    "/api/v2/user": (req, res) => (["good", "kid"].includes(String(req.headers["x-plex-token"])) ? json(res, 200, { id: 1, title: "Ana", uuid: "u" }) : json(res, 401, {})),
    "/api/v2/resources": (_req, res) =>
      json(res, 200, [{ clientIdentifier: "m1", name: "Den", provides: "server", owned: true, accessToken: "server-tok", connections: [{ uri: plex.url, local: true }] }]),
    "/identity": identity("m1"),
    "/": identity("m1"),
  });
  refusing = await startServer({ "/identity": identity("den"), "/": (_req, res) => json(res, 401, {}) });
});
afterAll(() => Promise.all([plex.close(), refusing.close()]));
afterEach(() => {
  delete window.__LUMARET__;
  vi.doUnmock("../platform/http");
});

/** The page as the desktop program runs it, its keyring holding `secrets`; answers the bridge calls it made. */
async function desktopPage(secrets: Record<string, string>, clear: () => unknown = () => null) {
  vi.resetModules();
  const keyring = new Map(Object.entries(secrets));
  const calls: string[] = [];
  const named: unknown[] = [];
  window.__LUMARET__ = {
    label: "main",
    automation: true,
    invoke: async (name: string, args: unknown) => {
      calls.push(name);
      if (name === "server_files") return void named.push((args as { server: unknown }).server);
      const { key, value } = args as { key: string; value: string };
      if (name === "secret_set") return void keyring.set(key, value);
      if (name === "secret_get") return keyring.get(key) ?? null;
      if (name === "secret_delete") return void keyring.delete(key);
      if (name === "app_info") return { version: "2.0.0", deviceName: "Desk", osVersion: "12" };
      if (name === "clear_web_cache") return clear();
      return null;
    },
    listen: () => () => {},
  };
  // The HTTP bridge is the native side's; here the test's own fetch stands in for it.
  vi.doMock("../platform/http", () => ({ httpFetch: (input: string, init?: RequestInit) => fetch(input, init) }));
  localStorage.setItem("lumaret.dev.endpoints", JSON.stringify({ plexTv: plex.url, plexApp: plex.url }));
  const { forgetGoneSignIns } = await import("./forgetGoneSignIn");
  const { useAccountStore } = await import("../account/accountStore");
  const { useToastStore } = await import("../ui/toasts");
  forgetGoneSignIns();
  const clears = () => calls.filter((name) => name === "clear_web_cache").length;
  return { store: useAccountStore, toasts: useToastStore, clears, named };
}

it("clears the web view's cache, the bridge's cookies and the recent searches whenever the sign-in's token stops being the user's, and only then", async () => {
  const ways: { way: string; secrets: Record<string, string>; savedManual?: boolean; then?: "sign out" | "switch profile" }[] = [
    { way: "signing out", secrets: { "account-token": "good" }, then: "sign out" },
    { way: "a switch to another home profile", secrets: { "account-token": "good" }, then: "switch profile" },
    { way: "a start without a token", secrets: {} },
    { way: "a start whose session has expired", secrets: { "account-token": "withdrawn" } },
    { way: "a start whose saved server refuses its token", secrets: { "server-token": "old" }, savedManual: true },
  ];
  for (const { way, secrets, savedManual, then } of ways) {
    if (savedManual) {
      localStorage.setItem("lumaret.server", JSON.stringify({ id: "den", name: "Den", uri: refusing.url, owned: false, manual: true }));
    }
    localStorage.setItem("lumaret.recentSearches", JSON.stringify(["Alien"]));
    const page = await desktopPage(secrets);
    await page.store.getState().init();
    if (then) {
      expect(page.store.getState().status, way).toBe("ready");
      expect(page.clears(), `${way}: nothing cleared while signed in`).toBe(0);
      expect(localStorage.getItem("lumaret.recentSearches"), `${way}: the searches kept while signed in`).toBe('["Alien"]');
      if (then === "sign out") await page.store.getState().signOut();
      else await page.store.getState().switchUser("kid");
    }
    if (then !== "switch profile") expect(page.store.getState().status, way).toBe("signed-out");
    expect(page.clears(), way).toBe(1);
    expect(localStorage.getItem("lumaret.recentSearches"), way).toBeNull();
    localStorage.clear();
  }
});

it("says so when the cache could not be cleared", async () => {
  const page = await desktopPage({}, () => {
    throw "Lumaret could not clear its web cache: Permission denied.";
  });
  await page.store.getState().init();
  await waitFor(() =>
    expect(page.toasts.getState().toasts.map((t) => t.message)).toEqual([
      "Lumaret could not clear its web cache: Permission denied. Lumaret clears it when it next starts.",
    ]),
  );
});

it("names the connected server to the native side, without a path, and no server once signed out", async () => {
  const page = await desktopPage({ "account-token": "good" });
  await page.store.getState().init();
  expect(page.store.getState().status).toBe("ready");
  const server = page.store.getState().server!;
  const poster = server.image("/library/metadata/1/thumb/2", 100, 150);
  expect(poster.startsWith("plex-server://m1/photo/:/transcode?"), poster).toBe(true);
  expect(poster).not.toContain("server-tok");
  expect(server.signedImage("/library/metadata/1/thumb/2", 100, 150)).toContain("X-Plex-Token=server-tok");
  await page.store.getState().signOut();
  expect(page.named).toEqual([{ machineId: "m1", address: new URL(plex.url).origin, token: "server-tok" }, null]);
});

it("a switch to another home profile keeps none of the servers listed for the profile before", async () => {
  const page = await desktopPage({ "account-token": "good" });
  await page.store.getState().init();
  expect(page.store.getState().resources.map((r) => r.accessToken)).toEqual(["server-tok"]);
  const seen: { resources: unknown[]; server: unknown; user: unknown }[] = [];
  page.store.subscribe((state) => {
    if (state.accountToken === "kid" && state.status === "connecting" && seen.length === 0) seen.push(state);
  });
  await page.store.getState().switchUser("kid");
  expect(seen[0]).toMatchObject({ resources: [], server: null, user: null });
});
