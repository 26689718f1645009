import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { screenFor } from "./screenFor";

/** Mounts the page's root as a fresh page would, with an optional desktop bridge. */
async function startPage(invoke?: (name: string) => Promise<unknown>) {
  vi.resetModules();
  const calls: string[] = [];
  if (invoke) {
    window.__LUMARET__ = {
      label: "main",
      invoke: (name: string) => {
        calls.push(name);
        return invoke(name);
      },
      listen: () => () => {},
    };
  }
  const { AppRoot } = await import("./AppRoot");
  // Fake time only once the modules are loaded: the module loader has timers of its own.
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "requestAnimationFrame", "cancelAnimationFrame", "Date", "performance"] });
  render(<AppRoot />);
  return calls;
}

const splash = () => screen.queryByLabelText("Lumaret starting");
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  delete window.__LUMARET__;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("start of the page", () => {
  it("keeps the splash for its minimum run, then shows the sign-in screen once the account settles", async () => {
    await startPage();
    await advance(1000);
    expect(splash()).not.toBeNull();
    expect(screen.getByText("Your Plex library, front and center.")).toBeTruthy();
    await advance(700 + 640 + 100);
    expect(splash()).toBeNull();
    expect(document.documentElement.classList.contains("splash-arrival")).toBe(true);
    await advance(700);
    expect(document.documentElement.classList.contains("splash-arrival")).toBe(false);
  });

  it("ends a failing start on the offline screen with the sentence and a way to try again", async () => {
    const calls = await startPage(async (name) => {
      if (name === "app_info") throw new Error("The application facts could not be read.");
      return null;
    });
    await advance(3000);
    expect(splash()).toBeNull();
    expect(screen.getByRole("alert").textContent).toContain("The application facts could not be read.");
    expect(screen.getByText("Try again")).toBeTruthy();
    expect(calls.filter((name) => name === "plugin:window|show")).toHaveLength(1);
  });

  it("does not wait forever for a native step that never answers", async () => {
    await startPage((name) => (name === "app_info" ? new Promise(() => {}) : Promise.resolve(null)));
    await advance(10000);
    expect(splash()).not.toBeNull();
    await advance(6000);
    expect(splash()).toBeNull();
    expect(screen.getByRole("alert").textContent).toContain("The desktop program did not answer in time.");
  });

  it("waits for a keyring that asks to be unlocked, however long the user takes", async () => {
    let unlock = () => {};
    await startPage((name) =>
      name === "app_info"
        ? Promise.resolve({ version: "1.0.0", deviceName: "PC", osVersion: "12" })
        : name === "secret_get"
          ? new Promise((resolve) => (unlock = () => resolve(null)))
          : Promise.resolve(null),
    );
    await advance(60000);
    expect(splash()).not.toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    unlock();
    await advance(3000);
    expect(splash()).toBeNull();
    expect(screen.getByText("Your Plex library, front and center.")).toBeTruthy();
  });
});

describe("screen by account status", () => {
  it.each([
    ["loading", false, null, "none"],
    ["signed-out", false, null, "sign-in"],
    ["connecting", false, "sign-in", "sign-in"],
    ["connecting", false, null, "chooser"],
    ["choose-server", true, null, "chooser"],
    ["connecting", true, "chooser", "chooser"],
    ["offline", false, null, "offline"],
    ["connecting", true, null, "shell"],
    ["ready", true, null, "shell"],
  ] as const)("%s (server %s, started from %s) shows %s", (status, server, from, expected) => {
    expect(screenFor(status, server, from)).toBe(expected);
  });
});
