// The download record of a file played from disk: from the downloads store once it has loaded,
// else straight from the native download manager.
import { useDownloadsStore } from "../downloads/downloadsStore";
import { invokeCommand } from "../platform/commands";
import type { DownloadRecord } from "./session";

/** The first record that `matches`, with its metadata an object. */
export async function findDownloadRecord(matches: (record: DownloadRecord) => boolean): Promise<DownloadRecord | null> {
  const store = useDownloadsStore.getState();
  const list: unknown = store.ready ? store.items : await invokeCommand<unknown>("download_list").catch(() => []);
  if (!Array.isArray(list)) return null;
  for (const entry of list) {
    if (!entry || typeof entry !== "object") continue;
    const raw = entry as DownloadRecord;
    const record = { ...raw, meta: raw.meta && typeof raw.meta === "object" ? raw.meta : {} };
    if (matches(record)) return record;
  }
  return null;
}

export const downloadRecordFor = (filePath: string) => findDownloadRecord((record) => record.filePath === filePath);

/** Replaces the record's metadata natively; the store follows from the "download" event. The
 * artwork paths are the native side's own (removal deletes what they name), so the page never
 * sends them; the native side keeps its copy. */
export function writeDownloadMeta(record: DownloadRecord, meta: DownloadRecord["meta"]): Promise<unknown> {
  const { localAssets: _native, ...sent } = meta;
  return invokeCommand("download_write_meta", { id: record.id, meta: sent });
}
