// What the download screens show of the records: sections, sizes, progress and status words.
import { formatBytes } from "../format/formatters";
import { asNumber, asObject, asText } from "../plex/values";
import { interruptedError, metaOf, type DownloadRecord } from "./downloadsStore";

export interface ShowGroup {
  title: string;
  records: DownloadRecord[];
}

const rawOf = (record: DownloadRecord) => asObject(metaOf(record).raw);

/** The records in their sections: unfinished ones, movies, and episodes by show in the store's order. */
export function downloadSections(items: DownloadRecord[]) {
  const inProgress = items.filter((record) => record.status !== "completed");
  const completed = items.filter((record) => record.status === "completed");
  const movies = completed.filter((record) => asText(rawOf(record).type) !== "episode");
  const shows: ShowGroup[] = [];
  for (const record of completed) {
    const raw = rawOf(record);
    if (asText(raw.type) !== "episode") continue;
    const title = asText(raw.grandparentTitle) || "Episodes";
    let group = shows.find((entry) => entry.title === title);
    if (!group) shows.push((group = { title, records: [] }));
    group.records.push(record);
  }
  const place = (record: DownloadRecord) => asNumber(rawOf(record).parentIndex) * 1000 + asNumber(rawOf(record).index);
  for (const group of shows) group.records.sort((a, b) => place(a) - place(b));
  return { inProgress, completed, movies, shows };
}

/** Bytes on disk: the finished size of completed records, what has arrived of the others. */
export function usedBytes(items: DownloadRecord[]): number {
  return items.reduce((sum, record) => sum + (record.status === "completed" ? record.total || record.received : record.received), 0);
}

/** Per cent of the file that has arrived; 0 while the size is unknown. */
export function progressPercent(record: DownloadRecord): number {
  return record.total > 0 ? Math.min(100, (record.received / record.total) * 100) : 0;
}

export function statusText(record: DownloadRecord): string {
  const ofTotal = `${formatBytes(record.received)} of ${formatBytes(record.total)}`;
  switch (record.status) {
    case "completed":
      return formatBytes(record.total || record.received);
    case "downloading":
      return record.speed ? `${ofTotal} · ${formatBytes(record.speed)}/s` : ofTotal;
    case "queued":
      return "Waiting…";
    case "paused":
      // A paused download whose resume was refused says why it cannot go on; one that the last
      // run left unfinished shows how far it got.
      return record.error && record.error !== interruptedError ? record.error : `Paused · ${ofTotal}`;
    default:
      return record.error || "Failed";
  }
}

export const isActive = (record: DownloadRecord) => record.status === "downloading" || record.status === "queued";
