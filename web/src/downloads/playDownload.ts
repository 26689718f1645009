// Playing a completed download from its file, also without any server.
import { toast } from "../ui/toasts";
import type { DownloadRecord } from "./downloadsStore";

export function playDownload(_record: DownloadRecord): void {
  toast("Playback is not available in this build yet.", "error");
}
