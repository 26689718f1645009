import { beforeEach, describe, expect, it, vi } from "vitest";

/** Loads the store as a fresh page would, with the given stored text. */
async function loadWith(text?: string) {
  vi.resetModules();
  localStorage.clear();
  if (text !== undefined) localStorage.setItem("lumaret.settings", text);
  return import("./settingsStore");
}

const stored = () => JSON.parse(localStorage.getItem("lumaret.settings")!);

beforeEach(() => localStorage.clear());

describe("settings store", () => {
  it("starts on the defaults and writes nothing until the first change, then the whole record", async () => {
    const { useSettingsStore, settingsDefaults } = await loadWith();
    expect(useSettingsStore.getState()).toMatchObject(settingsDefaults);
    expect(localStorage.getItem("lumaret.settings")).toBeNull();
    useSettingsStore.getState().set("volume", 40);
    expect(stored()).toEqual({ state: { ...settingsDefaults, volume: 40 }, version: 2 });
  });

  it("survives a reload and keeps keys it does not know", async () => {
    const first = await loadWith(JSON.stringify({ state: { themeMusic: true, futureKey: [1] }, version: 2 }));
    expect(localStorage.getItem("lumaret.settings")).toContain("futureKey");
    first.useSettingsStore.getState().set("seekStep", 30);
    const reloaded = await loadWith(localStorage.getItem("lumaret.settings")!);
    expect(reloaded.useSettingsStore.getState()).toMatchObject({ themeMusic: true, seekStep: 30, futureKey: [1] });
  });

  it("migrates a version-1 record and writes it back at once", async () => {
    const { useSettingsStore } = await loadWith(
      JSON.stringify({ state: { subtitleBackground: true, volume: 40 }, version: 1 }),
    );
    expect(useSettingsStore.getState()).toMatchObject({ subtitleBox: "translucent", volume: 40, quality: "original" });
    expect(stored().version).toBe(2);
    expect(stored().state).not.toHaveProperty("subtitleBackground");
    expect(stored().state.subtitleBox).toBe("translucent");

    await loadWith(JSON.stringify({ state: { subtitleBackground: 0, hwdec: false }, version: 1 }));
    expect(stored()).toMatchObject({ state: { subtitleBox: "none", hwdec: false }, version: 2 });
  });

  it("keeps the defaults over damaged text and keeps that text aside before any change overwrites it", async () => {
    const { useSettingsStore, settingsLoad, settingsDefaults } = await loadWith("{not json");
    expect(useSettingsStore.getState()).toMatchObject(settingsDefaults);
    expect(settingsLoad.unreadable).toBe(true);
    expect(localStorage.getItem("lumaret.settings")).toBe("{not json");
    useSettingsStore.getState().set("posterSize", "large");
    expect(stored().state.posterSize).toBe("large");
    expect(localStorage.getItem("lumaret.settings.unreadable")).toBe("{not json");
  });

  it("resets every key, the download folder included", async () => {
    const { useSettingsStore } = await loadWith(JSON.stringify({ state: { downloadDir: "/media", volume: 5 }, version: 2 }));
    useSettingsStore.getState().reset();
    expect(useSettingsStore.getState()).toMatchObject({ downloadDir: "", volume: 100 });
    expect(stored().state.downloadDir).toBe("");
  });
});
