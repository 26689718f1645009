// The download entries of a title's menu.
import { navigate } from "../nav/navStore";
import type { LibraryItem } from "../plex/items";
import type { MenuItem } from "../ui/menus";
import { useDownloadsStore } from "./downloadsStore";
import { unfinishedLabel } from "./DownloadButton";

/** Entries for the title menu, after its watched entries; none for a title that cannot be downloaded. */
export function downloadMenuEntries(item: LibraryItem): MenuItem[] {
  const { items, idFor, start, startAll } = useDownloadsStore.getState();
  if (item.type === "show") return [{ label: "Download all episodes", icon: "download", onSelect: () => void startAll(item) }];
  if (item.type === "season") return [{ label: "Download season", icon: "download", onSelect: () => void startAll(item) }];
  if (item.type !== "movie" && item.type !== "episode") return [];
  const id = idFor(item.id);
  const record = items.find((entry) => entry.id === id);
  if (!record) return [{ label: "Download", icon: "download", onSelect: () => void start(item) }];
  const label = record.status === "completed" ? "Downloaded" : record.status === "queued" || record.status === "downloading" ? "Downloading…" : unfinishedLabel(record);
  return [{ label, icon: "downloaded", onSelect: () => navigate({ name: "downloads" }) }];
}
