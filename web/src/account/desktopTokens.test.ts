import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { json, startServer } from "../test/server";

let plex: Awaited<ReturnType<typeof startServer>>;

beforeAll(async () => {
  plex = await startServer({
    "/api/v2/user": (_req, res) => json(res, 200, { id: 1, title: "Ana", uuid: "u" }),
    "/api/v2/resources": (_req, res) =>
      json(res, 200, [{ clientIdentifier: "m1", name: "Den", provides: "server", owned: true, accessToken: "server-tok", connections: [{ uri: plex.url, local: true }] }]),
    "/identity": (_req, res) => json(res, 200, { MediaContainer: { machineIdentifier: "m1" } }),
  });
});
afterAll(() => plex.close());

it("in the desktop program keeps both tokens in the keyring through the secret commands, never in local storage", async () => {
  vi.resetModules();
  const keyring = new Map<string, string>();
  window.__LUMARET__ = {
    label: "main",
    automation: true,
    invoke: async (name: string, args: unknown) => {
      const { key, value } = args as { key: string; value: string };
      if (name === "secret_set") return void keyring.set(key, value);
      if (name === "secret_get") return keyring.get(key) ?? null;
      if (name === "secret_delete") return void keyring.delete(key);
      if (name === "app_info") return { version: "2.0.0", deviceName: "Desk", osVersion: "12" };
      // The HTTP bridge is the native side's; here the test's own fetch stands in for it.
      if (name.startsWith("plugin:http|")) throw "not in this test";
      return null;
    },
    listen: () => () => {},
  };
  vi.doMock("../platform/http", () => ({ httpFetch: (input: string, init?: RequestInit) => fetch(input, init) }));
  localStorage.setItem("lumaret.dev.endpoints", JSON.stringify({ plexTv: plex.url, plexApp: plex.url }));
  const { useAccountStore } = await import("./accountStore");

  await useAccountStore.getState().completeSignIn("account-tok");
  expect(useAccountStore.getState()).toMatchObject({ status: "ready" });
  expect(Object.fromEntries(keyring)).toEqual({
    "account-token": "account-tok",
    "server-token": JSON.stringify({ server: "m1", token: "server-tok" }),
  });
  const stored = JSON.stringify({ ...localStorage });
  expect(stored).not.toContain("account-tok");
  expect(stored).not.toContain("server-tok");

  await useAccountStore.getState().signOut();
  expect(keyring.size).toBe(0);
  delete window.__LUMARET__;
  vi.doUnmock("../platform/http");
});
