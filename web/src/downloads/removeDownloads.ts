// Removing downloads after the user has confirmed; the files always go with the records.
import { confirm } from "../ui/dialogs";
import { useDownloadsStore, type DownloadRecord } from "./downloadsStore";

export async function removeDownload(record: DownloadRecord): Promise<void> {
  const { itemOf, remove } = useDownloadsStore.getState();
  const message = `“${itemOf(record).title}” will be deleted from this computer. It stays available on your Plex server.`;
  if (await confirm("Remove download?", message, "Remove", true)) await remove(record.id);
}

/** `description` names the set in the question, e.g. "all downloaded movies". */
export async function removeDownloads(records: DownloadRecord[], description: string): Promise<void> {
  const n = records.length;
  const message =
    `${n} download${n === 1 ? "" : "s"} will be deleted from this computer. ` +
    `${n === 1 ? "It stays" : "They stay"} available on your Plex server.`;
  if (!(await confirm(`Remove ${description}?`, message, "Remove", true))) return;
  const { remove } = useDownloadsStore.getState();
  await Promise.all(records.map((record) => remove(record.id)));
}
