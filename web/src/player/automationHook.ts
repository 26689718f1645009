// Only when the program runs for automated tests: a handle for the desktop end-to-end tests to
// start playback and read what the page showed, without the screens of other features.
import { currentServer, useAccountStore } from "../account/accountStore";
import { useDownloadsStore } from "../downloads/downloadsStore";
import { playDownload } from "../downloads/playDownload";
import { isAutomation } from "../platform/bridge";
import { itemDetails } from "../plex/items";
import { requestsUnderWay } from "../plex/request";
import { useSettingsStore } from "../stores/settingsStore";
import { invalidateLibrary, queryClient } from "../ui/queryClient";
import { useToastStore } from "../ui/toasts";
import { playerStore, type StartPlaybackOptions } from "./playerStore";
import { themeMusicNow } from "./themeMusic";

declare global {
  interface Window {
    __lumaretPlayback?: unknown;
  }
}

if (isAutomation) {
  const toasts: string[] = [];
  useToastStore.subscribe((state, before) => {
    for (const toast of state.toasts) if (!before.toasts.includes(toast)) toasts.push(toast.message);
  });
  window.__lumaretPlayback = {
    store: playerStore,
    toasts,
    connect: (address: string, token: string) => useAccountStore.getState().connectManual(address, token),
    setUpscaling: (tier: string) => useSettingsStore.getState().set("upscaling", tier),
    setThemeMusic: (on: boolean) => useSettingsStore.getState().set("themeMusic", on),
    theme: themeMusicNow,
    /** Whether the page has nothing under way with the server: no request unsettled, no query fetching. */
    quiet: () => requestsUnderWay() === 0 && queryClient.isFetching() === 0,
    /** Marks the library stale, as a closed player or a scrobble does: the screen shown reads its data again. */
    refreshLibrary: () => invalidateLibrary(),
    async play(id: string, options: StartPlaybackOptions = {}) {
      await playerStore.getState().play(await itemDetails(currentServer(), id), options);
    },
    /** As the Downloads screen plays a completed download: from its record alone. */
    async playDownload(id: string) {
      await useDownloadsStore.getState().init();
      const record = useDownloadsStore.getState().items.find((entry) => entry.id === id);
      if (!record) throw new Error(`no download ${id}`);
      await playDownload(record);
    },
  };
}
