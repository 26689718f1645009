// Timeline reports, watched state, offline progress, episode neighbours and post-play. The
// transitions these lead to (the server ending the playback, the next episode) are the play
// session's.
import { itemLeaves, type LibraryItem } from "../plex/items";
import type { ServerClient } from "../plex/serverClient";
import { asObject, asText } from "../plex/values";
import { settings } from "../stores/settingsStore";
import { invalidateLibrary } from "../ui/queryClient";
import { writeDownloadMeta } from "./downloadRecord";
import { player, setPlayer, type EpisodeContext } from "./playerState";
import { isCurrent, session } from "./session";

export type TimelineState = "buffering" | "playing" | "paused" | "stopped";

/** After a failed scrobble the next attempt waits this long, so a refusing server is not asked five times a second. */
export const scrobbleRetryDelayMs = 15000;

const ignore = () => {};

export function stopTranscode(server: ServerClient, transcodeSession: string): void {
  server.get("/video/:/transcode/universal/stop", { session: transcodeSession }).catch(ignore);
}

let periodic: ReturnType<typeof setInterval> | null = null;

/** Every 10 s while open and not ended; `report` is the session's, which acts on a termination. */
export function startPeriodicReport(report: (state: TimelineState) => unknown): void {
  stopPeriodicReport();
  periodic = setInterval(() => {
    const state = player();
    if (!state.open || state.ended) return;
    void report(state.paused ? "paused" : state.buffering ? "buffering" : "playing");
  }, 10000);
}

export function stopPeriodicReport(): void {
  if (periodic !== null) clearInterval(periodic);
  periodic = null;
}

/**
 * Sends one report. Resolves with the server's termination text when its answer ends this
 * playback (an ordinary answer came back before), else with an empty text.
 */
export async function reportTimeline(state: TimelineState): Promise<string> {
  if (state === "paused" || state === "stopped") writeOfflineProgress(false);
  const server = session.playbackServer;
  const { item, delivery, position } = player();
  const sessionId = session.playerSessionId;
  if (!server || !item || !sessionId || item.type === "clip") return "";
  session.lastReportAt = Date.now();
  const params = {
    ratingKey: item.id,
    key: item.key || `/library/metadata/${item.id}`,
    state,
    time: Math.max(0, Math.round(position * 1000)),
    duration: Math.round(item.duration),
    identifier: "com.plexapp.plugins.library",
    hasMDE: 1,
    "X-Plex-Session-Identifier": delivery?.session,
  };
  const send = (values: typeof params) =>
    server.container<{ terminationText?: unknown }>("/:/timeline", values, {
      headers: { "X-Plex-Session-Identifier": sessionId },
      timeout: 10000,
    });
  try {
    const answer = await send(params);
    if (session.playerSessionId !== sessionId) return "";
    const text = asText(answer.terminationText);
    if (!text) {
      session.timelineArmed = true;
      return "";
    }
    send({ ...params, state: "stopped" }).catch(ignore);
    return session.timelineArmed ? text : "";
  } catch {
    return "";
  }
}

export function checkWatched(): void {
  const { item, position, duration } = player();
  if (!item || session.watchedSent || duration <= 0 || item.type === "clip") return;
  if (position / duration < settings().watchedPercent / 100) return;
  writeOfflineProgress(true);
  const server = session.playbackServer;
  if (!server || Date.now() < session.scrobbleRetryAt) return;
  session.watchedSent = true;
  const viewing = session.viewing;
  server
    .get("/:/scrobble", { key: item.id, identifier: "com.plexapp.plugins.library" })
    .then(() => void invalidateLibrary())
    .catch(() => {
      if (session.viewing !== viewing) return;
      session.watchedSent = false;
      session.scrobbleRetryAt = Date.now() + scrobbleRetryDelayMs;
    });
}

export function writeOfflineProgress(watched: boolean): void {
  const { delivery, item, firstFrame, position } = player();
  const record = session.playbackDownload;
  if (delivery?.mode !== "local" || !record || !item || !firstFrame) return;
  if (session.offlineWatchedWritten) return;
  const raw: Record<string, unknown> = { ...asObject(record.meta.raw) };
  if (watched) {
    session.offlineWatchedWritten = true;
    const count = typeof raw.viewCount === "number" ? raw.viewCount : Number(raw.viewCount);
    raw.viewOffset = 0;
    raw.viewCount = (Number.isFinite(count) ? count : 0) + 1;
    raw.lastViewedAt = Math.floor(Date.now() / 1000);
  } else {
    raw.viewOffset = Math.max(0, Math.round(position * 1000));
  }
  const meta = { ...record.meta, raw };
  session.playbackDownload = { ...record, meta };
  writeDownloadMeta(record, meta).catch(ignore);
}

export async function loadEpisodeNeighbours(item: LibraryItem, generation: number): Promise<void> {
  let prevUp: LibraryItem | null = null;
  let nextUp: LibraryItem | null = null;
  let context: EpisodeContext = "unknown";
  const server = session.playbackServer;
  if (server && item.type === "episode" && item.grandparentId) {
    try {
      const episodes = await itemLeaves(server, item.grandparentId);
      const at = episodes.findIndex((episode) => episode.id === item.id);
      if (at >= 0) {
        prevUp = episodes[at - 1] ?? null;
        nextUp = episodes[at + 1] ?? null;
        context = "known";
      }
    } catch {
      // No neighbours: no countdown and no Up Next, and nothing known of the series' end.
    }
  }
  if (!isCurrent(generation)) return;
  setPlayer({ prevUp, nextUp, episodeContext: context });
  const state = player();
  if (state.postPlay) startCountdown();
  else if (state.ended) openPostPlay();
  else checkCredits(state.position);
}

export function checkCredits(position: number): void {
  const { item, firstFrame, postPlayDismissed } = player();
  if (!item || item.type !== "episode" || !firstFrame || postPlayDismissed) return;
  const at = position * 1000;
  if (item.markers.some((marker) => marker.type === "credits" && marker.start <= at && at < marker.end)) openPostPlay();
}

export function openPostPlay(): void {
  const state = player();
  if (!state.open || state.error || state.item?.type !== "episode" || state.postPlay || state.postPlayDismissed) return;
  setPlayer({ postPlay: true });
  startCountdown();
}

let countdownTimer: ReturnType<typeof setInterval> | null = null;
let visibilityListener: (() => void) | null = null;

export function startCountdown(): void {
  const state = player();
  if (!state.open || !state.postPlay || state.error || !state.nextUp || state.postPlayDismissed || state.countdown !== null) {
    return;
  }
  const seconds = settings().autoplayNext ? settings().countdownSeconds : 0;
  if (seconds <= 0) return;
  stopCountdown();
  setPlayer({ countdown: seconds, countdownTotal: seconds });
  let reference = performance.now();
  visibilityListener = () => {
    reference = performance.now();
  };
  document.addEventListener("visibilitychange", visibilityListener);
  countdownTimer = setInterval(() => {
    const now = performance.now();
    const elapsed = (now - reference) / 1000;
    reference = now;
    const current = player();
    if (!current.open || !current.postPlay || current.error || current.countdown === null) {
      stopCountdown();
      return;
    }
    if (document.hidden || current.mini) return;
    const left = Math.max(0, current.countdown - elapsed);
    setPlayer({ countdown: left });
    if (left === 0) {
      stopCountdown();
      void player().playNext();
    }
  }, 50);
}

export function stopCountdown(): void {
  if (countdownTimer !== null) clearInterval(countdownTimer);
  countdownTimer = null;
  if (visibilityListener) document.removeEventListener("visibilitychange", visibilityListener);
  visibilityListener = null;
}

export function cancelCountdown(): void {
  stopCountdown();
  setPlayer({ countdown: null, postPlayDismissed: true });
}

export function showPostPlay(): void {
  setPlayer({ postPlayDismissed: false });
  openPostPlay();
}

export function dismissPostPlay(): void {
  stopCountdown();
  setPlayer({ countdown: null, postPlay: false, postPlayDismissed: true });
}
