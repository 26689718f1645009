import { afterEach, describe, expect, it, vi } from "vitest";

afterEach(() => {
  document.documentElement.className = "";
});

describe("theme music", () => {
  it("plays quietly, once per title, and never under an open player", async () => {
    vi.resetModules();
    const started: string[] = [];
    vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
      started.push(this.src);
      Object.defineProperty(this, "paused", { value: false, configurable: true });
      return Promise.resolve();
    });
    const theme = await import("./themeMusic");
    const { useAccountStore } = await import("../account/accountStore");
    const { useSettingsStore } = await import("../stores/settingsStore");
    const { ServerClient } = await import("../plex/serverClient");
    expect(theme.themeGain(30, 100)).toBeCloseTo(0.09);
    expect(theme.themeGain(30, 150)).toBeCloseTo(0.09);

    useAccountStore.setState({ server: new ServerClient("http://10.0.0.5:32400", "tok", "m", "Home", true, true) });
    theme.startThemeMusic("/library/metadata/1/theme/5");
    expect(started).toEqual([]);
    useSettingsStore.getState().set("themeMusic", true);
    theme.startThemeMusic("/library/metadata/1/theme/5");
    theme.startThemeMusic("/library/metadata/1/theme/5");
    expect(started).toEqual(["http://10.0.0.5:32400/library/metadata/1/theme/5?X-Plex-Token=tok"]);
    theme.stopThemeMusic(true);
    document.documentElement.classList.add("player-mini");
    theme.startThemeMusic("/library/metadata/2/theme/5");
    expect(started).toHaveLength(1);
    vi.restoreAllMocks();
  });
});
