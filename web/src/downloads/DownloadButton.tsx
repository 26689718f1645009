import { useAccountStore } from "../account/accountStore";
import { navigate } from "../nav/navStore";
import type { LibraryItem } from "../plex/items";
import { IconButton } from "../ui/controls";
import { useDownloadsStore, type DownloadRecord } from "./downloadsStore";
import { progressPercent } from "./downloadViews";
import "./downloads.css";

/** The record of a title on the connected server, as the store holds it now. */
export function useDownloadRecord(itemId: string): DownloadRecord | undefined {
  const machineId = useAccountStore((state) => state.server?.machineId);
  return useDownloadsStore((state) => {
    const id = state.idFor(itemId, machineId);
    return state.items.find((record) => record.id === id);
  });
}

/** What a record that is not finished says of itself: a paused or failed one is not downloading. */
export function unfinishedLabel(record: DownloadRecord): string {
  if (record.status === "paused") return "Paused";
  if (record.status === "failed") return "Download failed";
  return `Downloading ${Math.round(progressPercent(record))}%`;
}

const openDownloads = () => navigate({ name: "downloads" });

/** The download control of a title's action row. */
export function DownloadButton({ item }: { item: LibraryItem }) {
  const record = useDownloadRecord(item.id);
  const { start, startAll } = useDownloadsStore.getState();
  if (item.type === "show" || item.type === "season") {
    const label = item.type === "show" ? "Download unwatched episodes" : "Download season";
    return <IconButton round icon="download" label={label} onClick={() => void startAll(item)} />;
  }
  if (item.type !== "movie" && item.type !== "episode") return null;
  if (!record) return <IconButton round icon="download" label="Download" onClick={() => void start(item)} />;
  if (record.status === "completed") {
    return <IconButton round icon="downloaded" label="Downloaded" className="on" aria-pressed onClick={openDownloads} />;
  }
  const label = unfinishedLabel(record);
  const p = Math.round(progressPercent(record));
  return (
    <button type="button" className={`circle-btn download-ring ${record.status}`} aria-label={label} title={label} onClick={openDownloads}>
      <svg viewBox="0 0 36 36" aria-hidden="true">
        <circle cx="18" cy="18" r="15" fill="none" stroke="rgba(255,255,255,.2)" strokeWidth="2.4" />
        <circle
          cx="18" cy="18" r="15" fill="none" stroke="currentColor" strokeWidth="2.4" strokeLinecap="round"
          strokeDasharray={`${p * 0.94} 100`} transform="rotate(-90 18 18)"
        />
      </svg>
    </button>
  );
}
