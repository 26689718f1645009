// Removing downloads after the user has confirmed; the files go with the records. When the system
// will not delete a file (a read-only or failing drive), the user may remove the record alone. A
// file at a download's path that the download did not write (the user's own) stays, and the user
// is told which, before and after: the question says so for a download whose film was replaced.
import { errorMessage } from "../plex/request";
import { confirm } from "../ui/dialogs";
import { toast, toastError } from "../ui/toasts";
import { filmReplaced, useDownloadsStore, type DownloadRecord } from "./downloadsStore";

export const keepFilesLabel = "Remove from list, keep files";

interface Refusal {
  record: DownloadRecord;
  error: unknown;
}

async function removeWithFiles(records: DownloadRecord[]): Promise<void> {
  const { itemOf, remove } = useDownloadsStore.getState();
  const outcomes = await Promise.allSettled(records.map((record) => remove(record.id)));
  const refused: Refusal[] = [];
  outcomes.forEach((outcome, i) => {
    if (outcome.status === "rejected") refused.push({ record: records[i], error: outcome.reason });
    else if (outcome.value) toast(outcome.value);
  });
  if (refused.length === 0) return;
  const [first] = refused;
  const question =
    refused.length === 1
      ? `${errorMessage(first.error)} Remove “${itemOf(first.record).title}” from Downloads and keep its files?`
      : `${refused.length} downloads were not removed. ${errorMessage(first.error)} Remove them from Downloads and keep their files?`;
  if (!(await confirm("Files not deleted", question, keepFilesLabel))) return;
  await Promise.all(refused.map(({ record }) => remove(record.id, true).catch(toastError)));
}

// What a removal leaves of the given downloads: the files at their paths that they did not write.
function filesThatStay(records: DownloadRecord[]): string {
  const replaced = records.filter(filmReplaced);
  if (replaced.length === 0) return "";
  if (replaced.length === 1) {
    return ` The file at ${replaced[0].filePath} is not the one Lumaret downloaded, so it stays where it is.`;
  }
  return ` ${replaced.length} files at their paths are not the ones Lumaret downloaded, so they stay where they are.`;
}

export async function removeDownload(record: DownloadRecord): Promise<void> {
  const { itemOf } = useDownloadsStore.getState();
  const title = itemOf(record).title;
  const message = filmReplaced(record)
    ? `“${title}” will be removed from Downloads.${filesThatStay([record])} The title stays available on your Plex server.`
    : `“${title}” will be deleted from this computer. It stays available on your Plex server.`;
  if (await confirm("Remove download?", message, "Remove", true)) await removeWithFiles([record]);
}

/** `description` names the set in the question, e.g. "all downloaded movies". */
export async function removeDownloads(records: DownloadRecord[], description: string): Promise<void> {
  const n = records.length;
  const message =
    `${n} download${n === 1 ? "" : "s"} will be deleted from this computer. ` +
    `${n === 1 ? "It stays" : "They stay"} available on your Plex server.${filesThatStay(records)}`;
  if (await confirm(`Remove ${description}?`, message, "Remove", true)) await removeWithFiles(records);
}
