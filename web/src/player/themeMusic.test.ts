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

describe("theme songs in the desktop program", () => {
  it("lets go of each song once it has faded out or was stopped, and makes none for a song stopped before it came", async () => {
    vi.resetModules();
    window.__LUMARET__ = { label: "main", invoke: async () => null, listen: () => () => {} };
    const elements: HTMLAudioElement[] = [];
    vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
      elements.push(this as HTMLAudioElement);
      return Promise.resolve();
    });
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
    const { createObjectURL, revokeObjectURL } = URL;
    let made = 0;
    const live = new Set<string>();
    URL.createObjectURL = () => {
      const address = `blob:song-${++made}`;
      live.add(address);
      return address;
    };
    URL.revokeObjectURL = (address: string) => void live.delete(address);
    const theme = await import("./themeMusic");
    const { useAccountStore } = await import("../account/accountStore");
    const { useSettingsStore } = await import("../stores/settingsStore");
    const { ServerClient } = await import("../plex/serverClient");
    const server = new ServerClient("http://10.0.0.5:32400", "tok", "m", "Home", true, true);
    let arrive: (song: Blob) => void = () => {};
    vi.spyOn(server, "file").mockImplementation(() => new Promise<Blob>((resolve) => (arrive = resolve)));
    useAccountStore.setState({ server });
    useSettingsStore.getState().set("themeMusic", true);
    vi.useFakeTimers();
    const song = new Blob(["song"]);
    const heard = async (path: string) => {
      theme.startThemeMusic(path);
      arrive(song);
      await vi.advanceTimersByTimeAsync(0);
      elements.at(-1)!.dispatchEvent(new Event("playing"));
      await vi.advanceTimersByTimeAsync(2000);
    };

    // Three songs heard and left, each with its fade.
    for (const title of [1, 2, 3]) {
      await heard(`/library/metadata/${title}/theme/5`);
      theme.stopThemeMusic();
      await vi.advanceTimersByTimeAsync(2000);
    }
    expect([made, [...live]]).toEqual([3, []]);
    expect(elements.map((element) => element.hasAttribute("src"))).toEqual([false, false, false]);

    // Replaced by the next one at once, and stopped at once.
    await heard("/library/metadata/4/theme/5");
    await heard("/library/metadata/5/theme/5");
    theme.stopThemeMusic(true);
    expect([made, [...live]]).toEqual([5, []]);

    // Left before the song came: nothing is made of it, and it never plays.
    theme.startThemeMusic("/library/metadata/6/theme/5");
    theme.stopThemeMusic();
    await vi.advanceTimersByTimeAsync(2000);
    arrive(song);
    await vi.advanceTimersByTimeAsync(2000);
    expect([made, elements.length]).toEqual([5, 5]);
    Object.assign(URL, { createObjectURL, revokeObjectURL });
    vi.useRealTimers();
    vi.restoreAllMocks();
    delete window.__LUMARET__;
  });
});
