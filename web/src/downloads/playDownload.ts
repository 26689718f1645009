// Playing a completed download from its file, also without any server.
import { usePlayerStore } from "../player/playerStore";
import { useDownloadsStore, type DownloadRecord } from "./downloadsStore";

export function playDownload(record: DownloadRecord): Promise<void> {
  const item = useDownloadsStore.getState().itemOf(record);
  return usePlayerStore.getState().play(item, { localFile: record.filePath, resume: true });
}
