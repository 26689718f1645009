// What follows the player record: the page's root classes, the video's way back from the mini
// player, the window's fullscreen state, a change of server under a playback, and the subtitle
// style while a title plays.
import { useAccountStore } from "../account/accountStore";
import { isDesktopShell } from "../platform/bridge";
import { appWindow } from "../platform/window";
import { connectMiniWindow, hideMiniWindow, nativeMini } from "./mini";
import { nativePlayer } from "./nativePlayer";
import { player, setPlayer, usePlayerStore } from "./playerState";
import { session } from "./session";
import { applySubtitleStyle, subtitleStyleKeys } from "./trackChoice";
import { useSettingsStore } from "../stores/settingsStore";

function rootClasses(): void {
  const { open, firstFrame, error, mini } = player();
  const root = document.documentElement.classList;
  root.toggle("video-active", open && firstFrame && !error && !(mini && nativeMini));
  root.toggle("player-open", open && !mini);
  root.toggle("player-mini", open && mini);
}

export function installPlayerWatchers(): void {
  usePlayerStore.subscribe((now, before) => {
    if (now.firstFrame !== before.firstFrame || now.open !== before.open || now.error !== before.error || now.mini !== before.mini) {
      rootClasses();
    }
    if (before.mini && !now.mini && isDesktopShell) {
      if (nativeMini) void hideMiniWindow();
      else nativePlayer.rect(null).catch(() => {});
    }
  });
  appWindow.onResized(() => {
    if (!player().open) return;
    appWindow
      .isFullscreen()
      .then((fullscreen) => {
        if (fullscreen !== player().fullscreen) setPlayer({ fullscreen });
      })
      .catch(() => {});
  });
  useAccountStore.subscribe((now, before) => {
    const old = before.server;
    if (!old || now.server === old || session.playbackServer !== old) return;
    const fresh = now.server;
    if (fresh && fresh.machineId === old.machineId && fresh.token === old.token) {
      session.playbackServer = fresh;
    } else if (player().delivery?.mode === "local") {
      session.playbackServer = null;
    } else {
      void player().close();
    }
  });
  useSettingsStore.subscribe((now, before) => {
    if (!isDesktopShell || !player().open || subtitleStyleKeys.every((key) => now[key] === before[key])) return;
    void applySubtitleStyle(now).catch(() => {});
  });
  connectMiniWindow(usePlayerStore);
}
