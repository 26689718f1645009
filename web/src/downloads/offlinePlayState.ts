// The viewing state of a downloaded title played from its file, kept in its record's `meta.raw`,
// so that it resumes where it was left and carries its watched mark without any server.
import { invokeCommand } from "../platform";
import { asNumber, asObject } from "../plex/values";
import { metaOf, useDownloadsStore, type DownloadRecord } from "./downloadsStore";

/** What the writer reads of the player. */
export interface PlayerFacts {
  item: unknown;
  /** Seconds. */
  position: number;
  delivery: { mode: string } | null;
  /** True once the picture of this playback has started. */
  firstFrame: boolean;
}

let playingRecord: DownloadRecord | null = null;
let watchedWritten = false;

/** Called by the player at every start (the local file, or none) and with none when it closes. */
export function setPlayingRecord(localFile: string | null | undefined) {
  playingRecord = localFile ? (useDownloadsStore.getState().items.find((record) => record.filePath === localFile) ?? null) : null;
  if (localFile) watchedWritten = false;
}

export const currentPlayingRecord = () => playingRecord;

export function writeOfflinePlayState(final: boolean, player: PlayerFacts, now = Date.now()) {
  const record = playingRecord;
  if (!record || !player.item || player.delivery?.mode !== "local" || !player.firstFrame) return;
  if (!final && watchedWritten) return;
  const meta = metaOf(record);
  const raw = { ...asObject(meta.raw) };
  if (final) {
    if (watchedWritten) return;
    watchedWritten = true;
    raw.viewOffset = 0;
    raw.viewCount = asNumber(raw.viewCount) + 1;
    raw.lastViewedAt = Math.floor(now / 1000);
  } else {
    raw.viewOffset = Math.max(0, Math.round(player.position * 1000));
  }
  const next = { ...meta, raw };
  playingRecord = { ...record, meta: next };
  // The artwork paths are the native side's; it keeps its own, so the page never sends them.
  const { localAssets: _kept, ...sent } = next;
  invokeCommand("download_write_meta", { id: record.id, meta: sent }).catch(() => {});
}
