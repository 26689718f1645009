// The play session's one owner. Every transition of a playback passes through here: start,
// replace (another title, or the same one at another quality, version or track, or from before
// a transcode's start), the file's failure and the direct-play fallback, its end, the server
// ending it, and close. So does every libmpv event: one about a file counts only once the file
// of the current play has started, never for the file it replaces.
import { useAccountStore } from "../account/accountStore";
import { reachableServer } from "../account/reachableServer";
import { isDesktopShell } from "../platform/bridge";
import { keepAwake } from "../platform/files";
import { appWindow } from "../platform/window";
import { randomUuid } from "../plex/clientInfo";
import { itemDetails, parseItem, type LibraryItem } from "../plex/items";
import { redactToken } from "../plex/redact";
import { errorMessage } from "../plex/request";
import { settings } from "../stores/settingsStore";
import { invalidateLibrary } from "../ui/queryClient";
import { toast } from "../ui/toasts";
import * as controls from "./controls";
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
import { hideMiniWindow, nativeMini } from "./mini";
import { completedDownloadOf, notDownloadedMessage, serverGone } from "./reach";
import { flag, isNumber, playerWideProperties, recordProperty } from "./mpvEvents";
import { nativePlayer, type PlayerEvent } from "./nativePlayer";
import { player, setPlayer, titleEndFields, type PlayerActions, type StartPlaybackOptions } from "./playerState";
import {
  cancelCountdown,
  checkCredits,
  checkWatched,
  dismissPostPlay,
  loadEpisodeNeighbours,
  openPostPlay,
  reportTimeline,
  showPostPlay,
  startPeriodicReport,
  stopCountdown,
  stopPeriodicReport,
  stopTranscode,
  type TimelineState,
} from "./reports";
import { isCurrent, session, type DownloadRecord, type PlayChoice } from "./session";
import { stopThemeMusic } from "./themeMusic";
import { applySubtitleStyle, resolveTracks, saveStreamSelection, switchAudio, switchSubtitle } from "./trackChoice";
import { chooseTracks, tracksOf, unchosenSubtitle, type MpvTrack } from "./tracks";
import { frameDropWatch, installUpscalingWatchers, noteUpscalingLog, scheduleUpscaling } from "./upscaling";
import { uiToMpvVolume } from "./volume";

export const outsideDesktopMessage = "Video playback is available in the Lumaret desktop app.";
export const noMediaMessage = "This title has no playable media.";
export const fallbackToast = "Direct playback failed. Asking Plex to convert this video.";

/** Thrown at a supersession check: a newer play or a close took over. */
class Superseded extends Error {}

const ignore = () => {};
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

/** Sends one report and ends the playback when the server's answer says so; true then. */
async function report(state: TimelineState): Promise<boolean> {
  const text = await reportTimeline(state);
  if (!text) return false;
  terminate(text);
  return true;
}

/** A play from the page: a new viewing, in the full player, playing. */
export function play(item: LibraryItem, options: StartPlaybackOptions = {}): Promise<void> {
  return start(item, options, false);
}

/**
 * Starts a title. A restart (the session's own replay of the open title: another quality,
 * version or transcoded track, a seek before the transcode's start, the direct-play fallback) is
 * the same viewing: it keeps what the user set (mini or full player, paused or playing, the
 * post-play dismissal, the compare switch) and the watched mark already sent.
 */
async function start(item: LibraryItem, options: StartPlaybackOptions, restarting: boolean): Promise<void> {
  const generation = ++session.playGeneration;
  session.fileStarted = false;
  session.restartChoice = restarting ? choiceOf(options) : null;
  const check = () => {
    if (!isCurrent(generation)) throw new Superseded();
  };
  stopThemeMusic();
  stopCountdown();
  if (!isDesktopShell) {
    toast(outsideDesktopMessage, "error");
    return;
  }
  // Without a server to stream from, a title that is downloaded (the next episode, say) plays
  // from its file; one that is not says so, and nothing is asked of the server. The title is the
  // known server's, else, with none known, of the server whose download plays now.
  const unreachable = options.localFile === undefined && !reachableServer();
  const serverId = useAccountStore.getState().server?.machineId ?? (player().open ? session.playbackDownload?.meta.serverId : undefined);
  const download = unreachable ? await completedDownloadOf(item, serverId) : null;
  if (!isCurrent(generation)) return;
  if (download) {
    item = parseItem(download.meta.raw ?? {});
    options = { ...options, localFile: download.filePath, resume: true };
  }

  stopPeriodicReport();
  const before = player();
  if (before.open && before.item) {
    void reportTimeline("stopped");
    if (before.delivery?.session && session.playbackServer) stopTranscode(session.playbackServer, before.delivery.session);
  }
  session.playerSessionId = "";
  if (before.open) {
    // The replaced file stops before anything else reaches mpv: a file at its end (keep-open)
    // is paused again on every turn of mpv's loop, which would undo the "pause" false below and
    // start the next file paused.
    await nativePlayer.command("stop").catch(ignore);
    if (!isCurrent(generation)) return;
  }
  // The same title again (another quality, version or track, the fallback) keeps what the user
  // set: volume, mute, speed, audio delay, and the chapters its version's file gave.
  const again = before.open && before.item?.id === item.id;
  const keepChapters = again && (options.mediaIndex ?? 0) === before.mediaIndex;
  const restart = restarting && again;
  if (!restart) {
    session.viewing += 1;
    session.watchedSent = false;
    session.scrobbleRetryAt = 0;
    session.offlineWatchedWritten = false;
  }

  const connected = useAccountStore.getState().server;
  let server = unreachable ? null : connected;
  let record: DownloadRecord | null = null;
  if (options.localFile !== undefined) {
    record = await downloadRecordFor(options.localFile);
    if (!isCurrent(generation)) return;
    server = connected && record?.meta.serverId === connected.machineId ? connected : null;
  }
  session.playbackDownload = record;
  session.playbackServer = server;

  const fullscreen = await appWindow.isFullscreen().catch(() => false);
  if (!isCurrent(generation)) return;

  const opening = !player().open;
  if (opening) {
    session.fallbackUsed = false;
    session.fullscreenBefore = fullscreen;
  }
  // Read now, not before the awaits above: the user may have minimized or paused meanwhile. A
  // title at its end is paused by libmpv, not by the user: it plays on from where it starts.
  const now = player();
  const paused = restart && now.paused && !now.ended;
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
    paused,
    buffering: true,
    ...titleEndFields,
    postPlayDismissed: restart && now.postPlayDismissed,
    chapters: keepChapters ? before.chapters : [],
    audioTracks: [],
    subTracks: [],
    audioKey: options.tracks?.audioKey ?? "",
    subKey: options.tracks?.subKey ?? unchosenSubtitle,
    video: null,
    fullscreen,
    mini: restart && now.mini,
    videoGamma: "",
    enhance: { ...now.enhance, bypass: restart && now.enhance.bypass, preparing: false },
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
    } else if (unreachable) {
      throw new Error(notDownloadedMessage(mediaTitle(item), useAccountStore.getState().server?.name));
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

    session.restartChoice = null;
    session.startOffsetMs = offsetMs;
    session.playerSessionId = randomUuid();
    session.timelineArmed = false;
    setPlayer({
      item: current,
      delivery,
      mediaIndex,
      quality,
      // Where the file starts, also when resuming: the first report tells the server so.
      position: offsetMs / 1000,
      duration: (current.duration || media?.duration || 0) / 1000,
      audioTracks: audio,
      subTracks: subs,
      ...(keys ?? {}),
    });
    void loadEpisodeNeighbours(current, generation);

    const chosen = settings();
    await nativePlayer.init(chosen);
    if (!session.listening) {
      session.listening = true;
      await nativePlayer.on(onMpvEvent);
    }
    check();
    await nativePlayer.set("pause", paused);
    await nativePlayer.set("mute", again ? before.muted : false);
    await nativePlayer.set("volume", uiToMpvVolume(again ? before.volume : chosen.volume));
    await nativePlayer.set("speed", again ? before.speed : 1);
    await nativePlayer.set("audio-delay", again ? before.audioDelay : 0);
    await applySubtitleStyle(chosen).catch(ignore);
    check();
    installUpscalingWatchers();
    await scheduleUpscaling().catch(ignore);
    check();
    frameDropWatch(true);
    await nativePlayer.set("force-media-title", mediaTitle(current));
    check();
    await nativePlayer.show(true);
    check();
    // Set before the command: its "start-file" may arrive ahead of its answer.
    session.loadedGeneration = generation;
    await nativePlayer.command("loadfile", delivery.url, "replace", -1, loadOptions(delivery.mode, offsetMs));
    check();

    keepAwake(!paused);
    void report("buffering");
    startPeriodicReport(report);
  } catch (error) {
    if (error instanceof Superseded || !isCurrent(generation)) return;
    // A restart that failed before its delivery was settled asks for nothing any more: left in
    // place, its choice would make the same choice made again look already on its way.
    session.restartChoice = null;
    keepAwake(false);
    setPlayer({ error: errorMessage(error), buffering: false });
  }
}

export async function close(): Promise<void> {
  const generation = ++session.playGeneration;
  session.fileStarted = false;
  session.restartChoice = null;
  stopCountdown();
  stopPeriodicReport();
  const state = player();
  const wasOpen = state.open && state.item !== null;
  // The server hears the end of every session it heard of, a failed one too; one it ended
  // itself has heard "stopped" already.
  if (wasOpen && !state.terminated) void reportTimeline("stopped");
  if (state.delivery?.session && session.playbackServer) stopTranscode(session.playbackServer, state.delivery.session);
  session.playerSessionId = "";
  session.playbackServer = null;
  session.playbackDownload = null;
  keepAwake(false);
  frameDropWatch(false);
  const wasMini = state.mini;
  // A play started while the native side answers owns the player from then on: this close
  // neither stops its file nor writes over its state.
  if (isDesktopShell) {
    if (wasMini && nativeMini) await hideMiniWindow();
    if (!isCurrent(generation)) return;
    await nativePlayer.command("stop").catch(ignore);
    if (!isCurrent(generation)) return;
    await nativePlayer.show(false).catch(ignore);
    if (!isCurrent(generation)) return;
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
    if (isCurrent(generation) && fullscreen && !session.fullscreenBefore) await appWindow.setFullscreen(false).catch(ignore);
  }
  if (wasOpen) void invalidateLibrary();
}

/** The session's file is over: none of its events count any more, so nothing more is reported. */
function endFile(): void {
  session.fileStarted = false;
  session.loadedGeneration = 0;
}

/** The server ended the playback: the player stays open and shows the server's words. */
function terminate(text: string): void {
  const state = player();
  if (!state.open || state.terminated) return;
  endFile();
  stopPeriodicReport();
  stopCountdown();
  keepAwake(false);
  frameDropWatch(false);
  if (state.delivery?.session && session.playbackServer) stopTranscode(session.playbackServer, state.delivery.session);
  setPlayer({ error: text, terminated: true, buffering: false, countdown: null });
  if (isDesktopShell) nativePlayer.command("stop").catch(ignore);
}

/** mpv ended the file with an error: report, then say so, or replay a direct play once as a transcode. */
async function fileFailed(mpvError: string | null | undefined): Promise<void> {
  // A failed file is not playing: the server stops hearing so, and hears "stopped" at close. A
  // pause toggled under the error is no news to it either.
  endFile();
  stopPeriodicReport();
  const sessionId = session.playerSessionId;
  const server = session.playbackServer;
  const streamed = player().delivery?.mode !== "local";
  const [terminated, gone] = await Promise.all([
    Promise.race([report("buffering"), new Promise<boolean>((resolve) => setTimeout(() => resolve(false), 3000))]),
    streamed && server ? serverGone(server) : false,
  ]);
  if (terminated) return;
  const state = player();
  if (!state.open || session.playerSessionId !== sessionId) return;
  keepAwake(false);
  const offsetMs = state.position > 0 ? state.position * 1000 : session.startOffsetMs;
  if (gone && server && state.item) {
    // A server that is not there converts nothing: the page goes offline, as its poll would,
    // and the title plays on from its download, or says that it is not downloaded.
    useAccountStore.getState().connectionLost(server);
    if (!reachableServer()) return start(state.item, { offsetMs, mediaIndex: state.mediaIndex }, true);
    setPlayer({ error: notDownloadedMessage(mediaTitle(state.item), server.name), buffering: false });
    return;
  }
  setPlayer({ error: mpvError ? `Playback failed: ${mpvError}` : "This video could not be played.", buffering: false });
  if (session.fallbackUsed || !state.item || state.delivery?.mode !== "direct") return;
  session.fallbackUsed = true;
  toast(fallbackToast);
  setPlayer({ error: "" });
  await start(state.item, {
    offsetMs,
    mediaIndex: state.mediaIndex,
    quality: "1080",
    tracks: { audioKey: state.audioKey, subKey: state.subKey },
  }, true);
}

/** The title played to its end: once per title, whichever end signal comes first. */
function reachEnd(): void {
  const state = player();
  if (state.ended) return;
  setPlayer({ ended: true });
  void report("stopped");
  checkWatched();
  if (state.item?.type === "episode") openPostPlay();
}

const choiceOf = (options: StartPlaybackOptions): PlayChoice => ({
  mediaIndex: options.mediaIndex ?? 0,
  quality: options.quality ?? "original",
  audioKey: options.tracks?.audioKey ?? "",
  subKey: options.tracks?.subKey ?? unchosenSubtitle,
});

/**
 * The open title's version, quality and tracks as last chosen: those of a restart still on its
 * way, else the playing file's. The record takes a restart's only once its delivery is settled.
 */
function latestChoice(): PlayChoice {
  const { mediaIndex, quality, audioKey, subKey } = player();
  return session.restartChoice ?? { mediaIndex, quality, audioKey, subKey };
}

/** The open title again from a position, with its latest version, quality and tracks unless given. */
function replay(offsetSeconds: number, change: StartPlaybackOptions = {}): Promise<void> {
  const { mediaIndex, quality, audioKey, subKey } = latestChoice();
  return start(player().item!, {
    offsetMs: Math.max(0, offsetSeconds) * 1000,
    mediaIndex,
    quality,
    tracks: { audioKey, subKey },
    ...change,
  }, true);
}

/** A transcode holds the title from the offset it started at: a seek before that starts it again there. */
const beforeTranscodeStart = (seconds: number) =>
  player().delivery?.mode === "transcode" && seconds < session.startOffsetMs / 1000 - 1;

function seek(seconds: number): void {
  if (!player().item || !beforeTranscodeStart(seconds)) return controls.seek(seconds);
  // As any seek does; the restart then keeps the dismissal.
  if (player().postPlay) dismissPostPlay();
  void replay(seconds);
}

function togglePause(): void {
  if (player().ended && beforeTranscodeStart(0)) void replay(0);
  else controls.togglePause();
}

async function setQuality(quality: string): Promise<void> {
  const state = player();
  if (!state.open || !state.item || quality === latestChoice().quality) return;
  await replay(state.position, { quality });
}

async function selectVersion(index: number): Promise<void> {
  const state = player();
  if (!state.open || !state.item || index === latestChoice().mediaIndex) return;
  await replay(state.position, { mediaIndex: index, tracks: undefined });
}

/**
 * A transcode carries its tracks in its address, and a restart on its way its own tracks: a
 * change then starts the title again.
 */
const tracksRestart = () => session.restartChoice !== null || player().delivery?.mode === "transcode";

async function selectAudio(key: string): Promise<void> {
  const state = player();
  const track = state.audioTracks.find((candidate) => candidate.key === key);
  if (!track) return;
  const restart = tracksRestart();
  const { subKey } = latestChoice();
  setPlayer({ audioKey: key });
  if (restart) return replay(state.position, { tracks: { audioKey: key, subKey } });
  await switchAudio(track);
}

async function selectSubtitle(key: string): Promise<void> {
  const state = player();
  const restart = tracksRestart();
  const { audioKey } = latestChoice();
  setPlayer({ subKey: key });
  if (restart) return replay(state.position, { tracks: { audioKey, subKey: key } });
  await switchSubtitle(key);
}

async function playNext(): Promise<void> {
  stopCountdown();
  const { nextUp, quality } = player();
  if (nextUp) await play(nextUp, { resume: true, quality });
}

async function playPrevious(): Promise<void> {
  const { prevUp, quality } = player();
  if (prevUp) await play(prevUp, { resume: true, quality });
}

function onProperty(name: string, value: unknown): void {
  recordProperty(name, value);
  switch (name) {
    case "time-pos":
      if (!isNumber(value)) return;
      checkWatched();
      if (Date.now() - session.lastReportAt > 10000) void report(player().paused ? "paused" : "playing");
      checkCredits(value);
      return;
    case "pause":
      // Before the file has started, this is play's own setting or the old file's end.
      if (!session.fileStarted) return;
      void report(flag(value) ? "paused" : "playing");
      keepAwake(!flag(value));
      return;
    case "paused-for-cache":
      if (flag(value) && Date.now() - session.lastReportAt > 2000) void report("buffering");
      return;
    case "eof-reached":
      if (value === true) reachEnd();
      return;
  }
}

function onLog(event: PlayerEvent): void {
  const level = event.level ?? "";
  const prefix = event.prefix ?? "";
  const text = event.text ?? "";
  noteUpscalingLog(level, prefix, text);
  if (level === "error" && !player().firstFrame && /http|stream|open/i.test(prefix + text)) {
    console.warn("[mpv]", prefix, redactToken(text));
  }
}

export function onMpvEvent(event: PlayerEvent): void {
  if (!player().open) return;
  if (event.type === "log") return onLog(event);
  if (event.type === "start-file") {
    if (session.loadedGeneration === session.playGeneration) session.fileStarted = true;
    return;
  }
  if (event.type === "property" && playerWideProperties.has(event.name ?? "")) return onProperty(event.name ?? "", event.value);
  if (!session.fileStarted) return;
  switch (event.type) {
    case "property":
      onProperty(event.name ?? "", event.value);
      return;
    case "file-loaded":
      nativePlayer
        .get<MpvTrack[]>("track-list")
        .then((list) => resolveTracks(Array.isArray(list) ? list : []))
        .catch(ignore);
      return;
    case "playback-restart":
      setPlayer(player().firstFrame ? { buffering: false } : { firstFrame: true, buffering: false });
      return;
    case "end-file":
      if (event.reason === "error") void fileFailed(event.error);
      else if (event.reason === "eof") reachEnd();
      return;
  }
}

/** The store's actions: the transitions above, and the small controls that change no session. */
export const playerActions: PlayerActions = {
  play,
  close,
  togglePause,
  seek,
  seekBy: (seconds) => seek(player().position + seconds),
  setVolume: controls.setVolume,
  toggleMute: controls.toggleMute,
  setSpeed: controls.setSpeed,
  setSubDelay: controls.setSubDelay,
  setAudioDelay: controls.setAudioDelay,
  minimize: controls.minimize,
  expand: controls.expand,
  toggleFullscreen: controls.toggleFullscreen,
  setQuality,
  selectVersion,
  selectAudio,
  selectSubtitle,
  previewAt: controls.previewAt,
  playNext,
  playPrevious,
  cancelCountdown,
  showPostPlay,
  dismissPostPlay,
};
