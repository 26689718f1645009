import { afterEach, describe, expect, it, vi } from "vitest";

type Platform = typeof import("./index") & typeof import("./endpoints");

async function loadPage(bridge?: object): Promise<Platform> {
  vi.resetModules();
  if (bridge) window.__LUMARET__ = bridge as Window["__LUMARET__"];
  else delete window.__LUMARET__;
  return { ...(await import("./index")), ...(await import("./endpoints")) };
}

/** A bridge that answers like the shell; calls are recorded. */
function fakeBridge(answers: Record<string, (args: Record<string, unknown>) => unknown>, extra = {}) {
  const calls: [string, unknown][] = [];
  return {
    calls,
    label: "main",
    ...extra,
    invoke: async (name: string, args: Record<string, unknown>) => {
      calls.push([name, args]);
      const answer = answers[name];
      if (!answer) throw `Command ${name} not found`;
      return answer(args);
    },
    listen: () => () => {},
  };
}

afterEach(() => {
  delete window.__LUMARET__;
});

describe("browser preview", () => {
  it("fails native commands with a sentence and keeps secrets in local storage", async () => {
    const page = await loadPage();
    expect(page.isDesktopShell).toBe(false);
    await expect(page.invokeCommand("disk_space")).rejects.toThrow("disk_space is only available in the desktop app.");
    expect(page.listenEvent("mpv", () => {})).toBeTypeOf("function");
    expect(await page.getAppInfo()).toMatchObject({ platform: "browser", deviceName: "Browser preview", version: "0.1.0-dev" });

    await page.secretStore.set("account-token", "abc");
    expect(localStorage.getItem("lumaret.dev.secret.account-token")).toBe("abc");
    expect(await page.secretStore.get("account-token")).toBe("abc");
    await page.secretStore.delete("account-token");
    expect(await page.secretStore.get("account-token")).toBeNull();

    expect(await page.chooseFolder("/x")).toBeNull();
    expect(page.localFileUrl("/x/y.mkv")).toBe("");
    expect(await page.appWindow.isMaximized()).toBe(false);
    expect(page.shortcutLabel("K")).toBe("Ctrl + K");
    expect(page.hostPlatform).toBe("linux");
  });

  it("honours test endpoints, and only http addresses", async () => {
    localStorage.setItem("lumaret.dev.endpoints", JSON.stringify({ plexTv: "http://127.0.0.1:9/x", plexApp: "javascript:alert(1)" }));
    const page = await loadPage();
    expect(page.endpoints()).toEqual({ plexTv: "http://127.0.0.1:9", plexApp: "https://app.plex.tv" });
    expect(page.readEndpoints("{broken")).toEqual(page.publicEndpoints);
    expect(page.readEndpoints(null)).toEqual(page.publicEndpoints);
  });
});

describe("desktop", () => {
  it("keeps secrets in the keyring through the secret commands, never in local storage", async () => {
    const stored = new Map<string, string>();
    const bridge = fakeBridge({
      secret_get: ({ key }) => stored.get(String(key)) ?? null,
      secret_set: ({ key, value }) => void stored.set(String(key), String(value)),
      secret_delete: ({ key }) => void stored.delete(String(key)),
    });
    const page = await loadPage(bridge);
    await page.secretStore.set("server-token", "s3cret");
    expect(await page.secretStore.get("server-token")).toBe("s3cret");
    expect(await page.secretStore.get("account-token")).toBeNull();
    await page.secretStore.delete("never-set");
    expect(JSON.stringify({ ...localStorage })).not.toContain("s3cret");
    expect(bridge.calls.map(([name]) => name)).toEqual(["secret_set", "secret_get", "secret_get", "secret_delete"]);
  });

  it("asks app_info once, and again after a failure", async () => {
    let fail = true;
    const bridge = fakeBridge({
      app_info: () => {
        if (fail) throw "no facts";
        return { version: "1.0.0" };
      },
    });
    const page = await loadPage(bridge);
    await expect(page.getAppInfo()).rejects.toBe("no facts");
    fail = false;
    await page.getAppInfo();
    await page.getAppInfo();
    expect(bridge.calls.filter(([name]) => name === "app_info")).toHaveLength(2);
  });

  it("never waits on or fails from keep-awake and window buttons; cancelled pickers answer null", async () => {
    const bridge = fakeBridge({
      keep_awake: () => {
        throw "inhibitor unavailable";
      },
      "plugin:dialog|open": () => null,
    });
    const page = await loadPage(bridge);
    expect(page.keepAwake(true)).toBeUndefined();
    await page.appWindow.setButtonsVisible(false);
    expect(await page.chooseFolder("/home")).toBeNull();
    expect(page.localFileUrl("")).toBe("");
    expect(page.localFileUrl("/d/a b.mkv")).toBe("asset://localhost/%2Fd%2Fa%20b.mkv");
    expect(bridge.calls.map(([name]) => name)).toEqual(["keep_awake", "plugin:dialog|open"]);
  });

  it("streams HTTP bodies through the bridge", async () => {
    const chunks = [btoa('{"a":'), btoa("1}")];
    const bridge = fakeBridge({
      "plugin:http|fetch": () => ({ status: 200, statusText: "OK", url: "http://s/x", headers: [["content-type", "application/json"]], bodyId: 7 }),
      "plugin:http|fetch_read_body": () => ({ chunk: chunks.shift() ?? "", done: chunks.length === 0 }),
    });
    const page = await loadPage(bridge);
    const response = await page.httpFetch("http://s/x", { headers: { "X-Plex-Token": "t" } });
    expect(await response.json()).toEqual({ a: 1 });
    expect(response.url).toBe("http://s/x");
    expect(bridge.calls[0][1]).toMatchObject({ method: "GET", url: "http://s/x", headers: [["x-plex-token", "t"]], body: null });
  });

  it("takes the addresses the program was started with, and the stored ones only under automation", async () => {
    localStorage.setItem("lumaret.dev.endpoints", JSON.stringify({ plexTv: "http://127.0.0.1:9" }));
    const started = JSON.stringify({ plexTv: "http://127.0.0.1:7/", plexApp: "http://127.0.0.1:8" });
    const cases: [object, { plexTv: string; plexApp: string }][] = [
      [{}, { plexTv: "https://plex.tv", plexApp: "https://app.plex.tv" }],
      [{ endpoints: null }, { plexTv: "https://plex.tv", plexApp: "https://app.plex.tv" }],
      [{ automation: true }, { plexTv: "http://127.0.0.1:9", plexApp: "https://app.plex.tv" }],
      [{ endpoints: started }, { plexTv: "http://127.0.0.1:7", plexApp: "http://127.0.0.1:8" }],
      [{ endpoints: started, automation: true }, { plexTv: "http://127.0.0.1:7", plexApp: "http://127.0.0.1:8" }],
      [{ endpoints: "not json" }, { plexTv: "https://plex.tv", plexApp: "https://app.plex.tv" }],
    ];
    for (const [extra, expected] of cases) {
      expect((await loadPage(fakeBridge({}, extra))).endpoints(), JSON.stringify(extra)).toEqual(expected);
    }
  });
});
