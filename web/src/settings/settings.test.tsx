import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { waitFor } from "../test/waitFor";

type Handler = (payload: unknown) => void;

/** A shell whose updater answers as the test says; events go to the page's listeners. */
function installShell(answers: Record<string, (args: Record<string, unknown>, emit: (p: unknown) => void) => unknown>) {
  const calls: [string, unknown][] = [];
  const listeners = new Map<string, Set<Handler>>();
  const emit = (payload: unknown) => listeners.get("updater-download")?.forEach((h) => h(payload));
  window.__LUMARET__ = {
    label: "main",
    automation: false,
    invoke: async (name: string, args: Record<string, unknown>) => {
      calls.push([name, args]);
      const answer = answers[name];
      if (!answer) throw `Command ${name} not found`;
      return answer(args, emit);
    },
    listen: (event: string, handler: Handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
  } as unknown as Window["__LUMARET__"];
  return calls;
}

async function loadUpdater() {
  vi.resetModules();
  const updater = await import("./updaterStore");
  const toasts = await import("../ui/toasts");
  return { ...updater, toasts: toasts.useToastStore };
}

afterEach(() => {
  delete window.__LUMARET__;
  cleanup();
});

const offer = { id: 7, version: "0.1.0-beta.19", currentVersion: "0.1.0-beta.18", date: "", body: "Fixes" };

describe("update flow", () => {
  it("a silent check that finds an update toasts once with Install; a manual one never toasts", async () => {
    installShell({ "plugin:updater|check": () => offer });
    const page = await loadUpdater();
    await page.checkForUpdates(false);
    expect(page.useUpdaterStore.getState().available).toEqual({ version: "0.1.0-beta.19", notes: "Fixes" });
    expect(page.toasts.getState().toasts.map((t) => [t.message, t.action?.label])).toEqual([["Lumaret 0.1.0-beta.19 is available", "Install"]]);
    await page.checkForUpdates(true);
    expect(page.toasts.getState().toasts).toHaveLength(1);
    expect(page.useUpdaterStore.getState().checkedAt).toBeGreaterThan(0);
  });

  it("a failed check says why only when it was asked for, and keeps what it knew", async () => {
    let fail = false;
    installShell({ "plugin:updater|check": () => (fail ? Promise.reject("Could not reach the update server (x): refused") : null) });
    const page = await loadUpdater();
    await page.checkForUpdates(true);
    const checkedAt = page.useUpdaterStore.getState().checkedAt;
    expect(checkedAt).toBeGreaterThan(0);
    fail = true;
    await page.checkForUpdates(false);
    expect(page.useUpdaterStore.getState().error).toBe("");
    await page.checkForUpdates(true);
    expect(page.useUpdaterStore.getState()).toMatchObject({
      error: "Couldn’t check for updates: Could not reach the update server (x): refused",
      checking: false,
      checkedAt,
    });
  });

  it("a check that never answers ends after 15 seconds", async () => {
    vi.useFakeTimers();
    try {
      installShell({ "plugin:updater|check": () => new Promise(() => {}) });
      const page = await loadUpdater();
      const check = page.checkForUpdates(true);
      await vi.advanceTimersByTimeAsync(15000);
      await check;
      expect(page.useUpdaterStore.getState()).toMatchObject({ checking: false, error: "Couldn’t check for updates: The update server did not answer in time." });
    } finally {
      vi.useRealTimers();
    }
  });

  it("installs with progress, then restarts; without a length the progress stays at 0", async () => {
    const seen: number[] = [];
    let length = 200;
    const calls = installShell({
      "plugin:updater|check": () => offer,
      "plugin:updater|download_and_install": (_, emit) => {
        emit({ event: "Started", data: { contentLength: length } });
        emit({ event: "Progress", data: { chunkLength: 50 } });
        seen.push(page.useUpdaterStore.getState().progress);
        emit({ event: "Progress", data: { chunkLength: 150 } });
        seen.push(page.useUpdaterStore.getState().progress);
        emit({ event: "Finished" });
        return null;
      },
      "plugin:process|restart": () => Promise.reject("Could not restart Lumaret: No such file or directory"),
    });
    const page = await loadUpdater();
    await page.installUpdate();
    expect(calls).toEqual([]);
    await page.checkForUpdates(true);
    await page.installUpdate();
    expect(seen).toEqual([0.25, 1]);
    expect(calls.map(([name]) => name)).toEqual(["plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart"]);
    expect(calls[1][1]).toEqual({ id: 7 });
    // Installed, only the restart failed: the update is not offered again.
    expect(page.useUpdaterStore.getState()).toMatchObject({
      installing: false,
      available: null,
      error: "Lumaret 0.1.0-beta.19 is installed; restart Lumaret to use it. Could not restart Lumaret: No such file or directory",
    });
    await page.installUpdate();
    expect(calls).toHaveLength(3);

    length = 0;
    seen.length = 0;
    await page.checkForUpdates(true);
    await page.installUpdate();
    expect(seen).toEqual([0, 0]);
  });

  it("an install that fails says why and offers the install again", async () => {
    installShell({
      "plugin:updater|check": () => offer,
      "plugin:updater|download_and_install": () => Promise.reject("The update's signature does not match the package."),
    });
    const page = await loadUpdater();
    await page.checkForUpdates(true);
    await page.installUpdate();
    expect(page.useUpdaterStore.getState()).toMatchObject({
      installing: false,
      error: "The update couldn’t be installed: The update's signature does not match the package.",
      available: { version: "0.1.0-beta.19" },
    });
  });
});

/**
 * The updater as the native side keeps it: a check that answers replaces the offer with a new id,
 * and a package that fails after its verification is used up with its offer.
 */
function nativeUpdater() {
  let held: number | null = null;
  let next = 1;
  const hung: ((answer: unknown) => void)[] = [];
  const switches = { failCheck: false, hangCheck: false };
  const answerCheck = () => {
    held = next++;
    return { ...offer, id: held };
  };
  const calls = installShell({
    "plugin:updater|check": () => {
      if (switches.failCheck) return Promise.reject("Could not reach the update server (x): refused");
      if (switches.hangCheck) return new Promise((resolve) => hung.push(resolve));
      return answerCheck();
    },
    "plugin:updater|download_and_install": ({ id }) => {
      if (id !== held) return Promise.reject("This update is no longer offered; check for updates again.");
      held = null;
      return Promise.reject("The package does not hold version 0.1.0-beta.19.");
    },
  });
  /** Answers the checks that hung, as a slow update server finally does. */
  const answerLate = () => hung.splice(0).forEach((resolve) => resolve(answerCheck()));
  const installs = () => calls.filter(([name]) => name === "plugin:updater|download_and_install").map(([, args]) => args);
  return Object.assign(switches, { answerLate, installs });
}

describe("the page offers what the updater holds", () => {
  async function renderAbout() {
    const page = await loadUpdater();
    const { AboutTab } = await import("./tabs/AboutTab");
    render(<AboutTab info={null} />);
    return page;
  }
  const row = () => screen.getByText("Updates").closest(".settings-section")!.querySelector(".pref")!;
  /** The row's label, its description and its button, as the user reads them. */
  const rowReads = () => [...row().querySelectorAll(".pref-text strong, .pref-text > span, button")].map((e) => e.textContent);

  it("after a failure past verification, Install and restart installs again", async () => {
    const native = nativeUpdater();
    const page = await renderAbout();
    await act(() => page.checkForUpdates(true));
    for (let attempt = 0; attempt < 2; attempt++) {
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Install and restart" })));
      await waitFor(() => expect(row().textContent).toContain("The update couldn’t be installed: The package does not hold version 0.1.0-beta.19."));
    }
    expect(native.installs()).toEqual([{ id: 1 }, { id: 2 }]);
  });

  it("when the updater cannot be asked again, the row offers Check now with the failure", async () => {
    const native = nativeUpdater();
    const page = await renderAbout();
    await act(() => page.checkForUpdates(true));
    native.failCheck = true;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Install and restart" })));
    await waitFor(() => expect(screen.getByRole("button", { name: "Check now" })).toBeTruthy());
    expect(row().textContent).toContain("The update couldn’t be installed: The package does not hold version 0.1.0-beta.19.");
    native.failCheck = false;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Check now" })));
    await screen.findByRole("button", { name: "Install and restart" });
  });

  it("a silent check that finds a version this copy cannot install says why, as Check now does", async () => {
    const refusal = "Lumaret 0.1.0-beta.19 is available, but this copy cannot install it: it was not installed from a package.";
    installShell({ "plugin:updater|check": () => Promise.reject(refusal) });
    const page = await renderAbout();
    await act(() => page.checkForUpdates(false));
    const silent = ["Lumaret 0.1.0-beta.19 is available", `Couldn’t check for updates: ${refusal}`, "Check now"];
    expect(rowReads()).toEqual(silent);
    expect(page.toasts.getState().toasts).toEqual([]);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Check now" })));
    await waitFor(() => expect(page.useUpdaterStore.getState().checking).toBe(false));
    expect(rowReads()).toEqual(silent);
  });

  it("after an install whose restart failed, the row says it is installed, also after Check now", async () => {
    let installed = false;
    installShell({
      // As the updater answers: the installed version is not newer than what is in place.
      "plugin:updater|check": () => (installed ? null : offer),
      "plugin:updater|download_and_install": () => {
        installed = true;
        return null;
      },
      "plugin:process|restart": () => Promise.reject("Could not restart Lumaret: No such file or directory"),
    });
    const page = await renderAbout();
    await act(() => page.checkForUpdates(true));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Install and restart" })));
    await waitFor(() => expect(row().textContent).toContain("restart Lumaret to use it"));
    expect(rowReads()).toEqual([
      "Lumaret 0.1.0-beta.19 is installed",
      "Lumaret 0.1.0-beta.19 is installed; restart Lumaret to use it. Could not restart Lumaret: No such file or directory",
      "Check now",
    ]);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Check now" })));
    await waitFor(() => expect(page.useUpdaterStore.getState().checking).toBe(false));
    expect(rowReads()).toEqual(["Lumaret 0.1.0-beta.19 is installed", "Restart Lumaret to use it.", "Check now"]);
  });

  it("a check answered after the page stopped waiting leaves the page installing the offer the updater holds", async () => {
    vi.useFakeTimers();
    try {
      const native = nativeUpdater();
      const page = await renderAbout();
      await act(() => page.checkForUpdates(true));
      native.hangCheck = true;
      const check = page.checkForUpdates(true);
      await act(() => vi.advanceTimersByTimeAsync(15000));
      await check;
      expect(row().textContent).toContain("Couldn’t check for updates: The update server did not answer in time.");
      await act(async () => native.answerLate());
      expect(row().textContent).not.toContain("did not answer");
      native.hangCheck = false;
      await act(() => page.installUpdate());
      expect(native.installs()).toEqual([{ id: 2 }]);
      expect(row().textContent).not.toContain("no longer offered");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("settings screen", () => {
  async function renderSettings(tab: string, mode: "app" | "server" = "app") {
    vi.resetModules();
    const { default: SettingsScreen } = await import("../screens/SettingsScreen");
    const nav = await import("../nav/navStore");
    const settings = await import("../stores/settingsStore");
    const { MenuLayer } = await import("../ui/MenuLayer");
    const view = render(
      <>
        <SettingsScreen route={{ name: "settings", mode, tab }} />
        <MenuLayer />
      </>,
    );
    return { view, nav: nav.useNavStore, settings: settings.useSettingsStore };
  }

  it("an unknown app tab is titled Settings and shows no content", async () => {
    const { view } = await renderSettings("nope");
    expect(view.container.querySelector(".page-title")?.textContent).toBe("Settings");
    expect(view.container.querySelector(".settings-section")).toBeNull();
    expect(screen.getByText("Lumaret / This computer")).toBeTruthy();
  });

  it("Autoplay Off keeps the countdown; choosing 15 seconds turns it on with 15", async () => {
    const { settings } = await renderSettings("playback");
    const pick = async (label: string) => {
      fireEvent.click(screen.getByRole("button", { name: "Autoplay next episode" }));
      await act(async () => fireEvent.click(await screen.findByText(label)));
    };
    await pick("Off");
    expect(settings.getState()).toMatchObject({ autoplayNext: false, countdownSeconds: 8 });
    await pick("After 15 seconds");
    expect(settings.getState()).toMatchObject({ autoplayNext: true, countdownSeconds: 15 });
  });

  it.each([
    ["windows", "Sends HDR video to HDR-capable displays when Windows HDR is on. Applies after restarting Lumaret."],
    ["linux", "Sends HDR video to HDR-capable displays. Applies after restarting Lumaret."],
    ["macos", "Sends HDR video to HDR-capable displays. Applies after restarting Lumaret."],
  ])("on %s the HDR passthrough row reads: %s", async (platform, text) => {
    vi.doMock("../platform/host", async (actual) => ({ ...(await actual<object>()), hostPlatform: platform, isMacPlatform: platform === "macos" }));
    try {
      await renderSettings("playback");
      expect(screen.getByText("HDR passthrough").nextElementSibling?.textContent).toBe(text);
    } finally {
      vi.doUnmock("../platform/host");
    }
  });
});
