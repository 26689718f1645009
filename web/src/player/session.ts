// Page-wide values of the running playback that are not for the screens to draw.
import type { ServerClient } from "../plex/serverClient";

export interface DownloadRecord {
  id: string;
  filePath: string;
  status: string;
  meta: Record<string, unknown> & { serverId?: string; raw?: Record<string, unknown> };
}

/** The version, quality and tracks a play of the open title asks for. */
export interface PlayChoice {
  mediaIndex: number;
  quality: string;
  audioKey: string;
  subKey: string;
}

export const session = {
  /** Raised by every play and close; a play whose number is no longer current stops writing. */
  playGeneration: 0,
  /** The generation whose "loadfile" went to mpv last: the next "start-file" is its file's. */
  loadedGeneration: 0,
  /**
   * mpv is playing the current generation's file. Until its "start-file" every event about a
   * file is the replaced file's (or the stopped one's) and counts for nothing.
   */
  fileStarted: false,
  /**
   * What the last restart of the open title asked for, until it has settled its delivery: a
   * choice made meanwhile compares with and builds on it, not on the file still playing, so the
   * last choice wins. Null otherwise.
   */
  restartChoice: null as PlayChoice | null,
  /** Made once a play's delivery is settled; empty between playbacks. Matches report answers to their play. */
  playerSessionId: "",
  playbackServer: null as ServerClient | null,
  playbackDownload: null as DownloadRecord | null,
  startOffsetMs: 0,
  /** Set by the direct-play fallback; cleared only by a play that opens a closed player. */
  fallbackUsed: false,
  fullscreenBefore: false,
  listening: false,
  lastReportAt: 0,
  timelineArmed: false,
  /** Raised by every play but a restart of the open title: one viewing, scrobbled once. */
  viewing: 0,
  /** The title was reported watched in this viewing. */
  watchedSent: false,
  /** A failed scrobble waits until then before it is sent again. */
  scrobbleRetryAt: 0,
  offlineWatchedWritten: false,
};

export const isCurrent = (generation: number) => generation === session.playGeneration;
