// Starting and ending a playback: the delivery decision, the native sequence, the fallback.
import { useAccountStore } from "../account/accountStore";
import { isDesktopShell } from "../platform/bridge";
import { keepAwake } from "../platform/files";
import { appWindow } from "../platform/window";
import { randomUuid } from "../plex/clientInfo";
import { itemDetails, type LibraryItem } from "../plex/items";
import { errorMessage } from "../plex/request";
import { settings } from "../stores/settingsStore";
import { invalidateLibrary } from "../ui/queryClient";
import { toast } from "../ui/toasts";
import {
  clampMediaIndex,
  directPlayUrl,
  loadOptions,
  qualityLabel,
  startOffsetMs,
  transcodeUrl,
  type Delivery,
} from "./delivery";
import { downloadRecordFor } from "./downloadRecord";
import { handleMpvEvent } from "./mpvEvents";
import { hideMiniWindow, nativeMini } from "./mini";
import { uiToMpvVolume } from "./volume";
import { nativePlayer } from "./nativePlayer";
import { player, setPlayer, type StartPlaybackOptions } from "./playerStore";
import {
  loadEpisodeNeighbours,
  reportTimeline,
  startPeriodicReport,
  stopCountdown,
  stopPeriodicReport,
  stopTranscode,
} from "./reports";
import { isCurrent, session } from "./session";
import { applySubtitleStyle, saveStreamSelection } from "./trackChoice";
import { chooseTracks, tracksOf, unchosenSubtitle } from "./tracks";
import { frameDropWatch, installUpscalingWatchers, scheduleUpscaling } from "./upscaling";
import { stopThemeMusic } from "./themeMusic";

export const outsideDesktopMessage = "Video playback is available in the Lumaret desktop app.";
export const noMediaMessage = "This title has no playable media.";
export const fallbackToast = "Direct playback failed. Asking Plex to convert this video.";

/** Thrown at a supersession check: a newer play or a close took over. */
class Superseded extends Error {}

const currentServerOrNull = () => useAccountStore.getState().server;
/** A missing connection counts as local. */
const isLocalConnection = () => useAccountStore.getState().connection?.local ?? true;

function mediaTitle(item: LibraryItem): string {
  return item.type === "episode" && item.grandparentTitle ? `${item.grandparentTitle} — ${item.title}` : item.title;
}

/** A title already carrying streams and the server's markers needs no second metadata request. */
function hasFullMetadata(item: LibraryItem): boolean {
  const part = item.media[0]?.parts[0];
  return Boolean(part && part.streams.length > 0 && item.raw && "Marker" in item.raw);
}

export async function play(item: LibraryItem, options: StartPlaybackOptions = {}): Promise<void> {
  const generation = ++session.playGeneration;
  const check = () => {
    if (!isCurrent(generation)) throw new Superseded();
  };
  stopThemeMusic();
  stopCountdown();
  if (!isDesktopShell) {
    toast(outsideDesktopMessage, "error");
    return;
  }

  stopPeriodicReport();
  const before = player();
  if (before.open && before.item) {
    void reportTimeline("stopped");
    if (before.delivery?.session && session.playbackServer) stopTranscode(session.playbackServer, before.delivery.session);
  }
  session.playerSessionId = "";

  const connected = currentServerOrNull();
  let server = connected;
  session.playbackDownload = null;
  if (options.localFile !== undefined) {
    const record = await downloadRecordFor(options.localFile);
    session.playbackDownload = record;
    server = connected && record?.meta.serverId === connected.machineId ? connected : null;
  }
  session.playbackServer = server;
  session.offlineWatchedWritten = false;

  const fullscreen = await appWindow.isFullscreen().catch(() => false);
  try {
    check();
  } catch {
    return;
  }

  const opening = !player().open;
  if (opening) {
    session.fallbackUsed = false;
    session.fullscreenBefore = fullscreen;
  }
  setPlayer({
    open: true,
    item,
    firstFrame: false,
    error: "",
    terminated: false,
    position: (options.offsetMs ?? 0) / 1000,
    lastSeek: 0,
    duration: item.duration / 1000,
    cacheTime: 0,
    paused: false,
    buffering: true,
    ended: false,
    nextUp: null,
    prevUp: null,
    episodeContextReady: false,
    countdown: null,
    countdownTotal: 0,
    postPlay: false,
    postPlayDismissed: false,
    chapters: [],
    audioTracks: [],
    subTracks: [],
    audioKey: options.tracks?.audioKey ?? "",
    subKey: options.tracks?.subKey ?? unchosenSubtitle,
    video: null,
    fullscreen,
    mini: false,
    videoGamma: "",
    enhance: { ...player().enhance, bypass: false, preparing: false },
  });

  try {
    let current = item;
    if (options.localFile === undefined && server && !hasFullMetadata(item)) {
      current = await itemDetails(server, item.id).catch(() => item);
      check();
    }
    const mediaIndex = clampMediaIndex(current, options.mediaIndex);
    const offsetMs = startOffsetMs(current, options);
    const local = isLocalConnection();
    const quality = options.quality ?? (local ? settings().quality : settings().remoteQuality);
    let media = current.media[mediaIndex];
    let { audio, subs } = tracksOf(media);
    let delivery: Delivery;
    let keys: { audioKey: string; subKey: string } | null = null;

    if (options.localFile !== undefined) {
      delivery = { url: options.localFile, mode: "local", label: "Downloaded" };
    } else if (!server || !media) {
      throw new Error(noMediaMessage);
    } else if (quality === "original") {
      delivery = { url: directPlayUrl(server, media), mode: "direct", label: "Original" };
    } else {
      keys = chooseTracks(audio, subs, settings(), options.tracks?.audioKey, options.tracks?.subKey);
      const audioId = audio.find((track) => track.key === keys!.audioKey)?.stream?.id;
      const subId = subs.find((track) => track.key === keys!.subKey)?.stream?.id ?? "";
      current = await saveStreamSelection(server, current, mediaIndex, audioId, subId).catch(() => current);
      check();
      media = current.media[mediaIndex];
      ({ audio, subs } = tracksOf(media));
      const transcodeSession = randomUuid();
      delivery = {
        url: transcodeUrl(server, {
          item: current,
          mediaIndex,
          quality,
          offsetMs,
          session: transcodeSession,
          local,
          audioStreamId: audioId ?? "",
          subtitleStreamId: subId,
        }),
        mode: "transcode",
        label: qualityLabel(quality),
        session: transcodeSession,
      };
    }

    session.startOffsetMs = offsetMs;
    session.playerSessionId = randomUuid();
    session.timelineArmed = false;
    session.watchedSent = false;
    session.scrobbleRetryAt = 0;
    setPlayer({
      item: current,
      delivery,
      mediaIndex,
      quality,
      duration: (current.duration || media?.duration || 0) / 1000,
      audioTracks: audio,
      subTracks: subs,
      ...(keys ?? {}),
    });
    void loadEpisodeNeighbours(current, generation);

    const now = settings();
    await nativePlayer.init(now);
    if (!session.listening) {
      session.listening = true;
      await nativePlayer.on(handleMpvEvent);
    }
    check();
    await nativePlayer.set("pause", false);
    await nativePlayer.set("mute", false);
    await nativePlayer.set("volume", uiToMpvVolume(now.volume));
    await nativePlayer.set("speed", 1);
    await nativePlayer.set("audio-delay", 0);
    await applySubtitleStyle(now).catch(() => {});
    check();
    installUpscalingWatchers();
    await scheduleUpscaling().catch(() => {});
    check();
    frameDropWatch(true);
    await nativePlayer.set("force-media-title", mediaTitle(current));
    check();
    await nativePlayer.show(true);
    check();
    await nativePlayer.command("loadfile", delivery.url, "replace", -1, loadOptions(delivery.mode, offsetMs));
    check();

    keepAwake(true);
    void reportTimeline("buffering");
    startPeriodicReport();
  } catch (error) {
    if (error instanceof Superseded || !isCurrent(generation)) return;
    keepAwake(false);
    setPlayer({ error: errorMessage(error), buffering: false });
  }
}

export async function close(): Promise<void> {
  session.playGeneration += 1;
  stopCountdown();
  stopPeriodicReport();
  const state = player();
  const wasOpen = state.open && state.item !== null;
  if (wasOpen && !state.error) void reportTimeline("stopped");
  if (state.delivery?.session && session.playbackServer) stopTranscode(session.playbackServer, state.delivery.session);
  session.playerSessionId = "";
  session.playbackServer = null;
  session.playbackDownload = null;
  keepAwake(false);
  frameDropWatch(false);
  const wasMini = state.mini;
  if (isDesktopShell) {
    if (wasMini && nativeMini) await hideMiniWindow();
    await nativePlayer.command("stop").catch(() => {});
    await nativePlayer.show(false).catch(() => {});
  }
  setPlayer({
    open: false,
    mini: false,
    postPlay: false,
    item: null,
    delivery: null,
    error: "",
    terminated: false,
    countdown: null,
    nextUp: null,
    prevUp: null,
    firstFrame: false,
  });
  if (!wasMini) {
    const fullscreen = await appWindow.isFullscreen().catch(() => false);
    if (fullscreen && !session.fullscreenBefore) await appWindow.setFullscreen(false).catch(() => {});
  }
  if (wasOpen) void invalidateLibrary();
}

/** mpv ended the file with an error: report, then say so, or replay a direct play once as a transcode. */
export async function directPlayFallback(mpvError: string | null | undefined): Promise<void> {
  const sessionId = session.playerSessionId;
  const terminated = await Promise.race([
    reportTimeline("buffering"),
    new Promise<boolean>((resolve) => setTimeout(() => resolve(false), 3000)),
  ]);
  if (terminated) return;
  const state = player();
  if (!state.open || session.playerSessionId !== sessionId) return;
  setPlayer({ error: mpvError ? `Playback failed: ${mpvError}` : "This video could not be played.", buffering: false });
  keepAwake(false);
  if (session.fallbackUsed || !state.item || state.delivery?.mode !== "direct") return;
  session.fallbackUsed = true;
  toast(fallbackToast);
  setPlayer({ error: "" });
  await play(state.item, {
    offsetMs: state.position > 0 ? state.position * 1000 : session.startOffsetMs,
    mediaIndex: state.mediaIndex,
    quality: "1080",
    tracks: { audioKey: state.audioKey, subKey: state.subKey },
  });
}
