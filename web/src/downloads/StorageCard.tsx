import { useEffect, useState } from "react";
import { formatBytes } from "../format/formatters";
import { invokeCommand, revealInFolder } from "../platform";
import { toastError } from "../ui/toasts";
import { useDownloadsStore } from "./downloadsStore";
import { usedBytes } from "./downloadViews";

interface DiskSpace {
  free: number;
  total: number;
}

/** The download folder's volume: what is free, what other files take, and what Lumaret's downloads take. */
export function StorageCard() {
  const dir = useDownloadsStore((state) => state.dir);
  const items = useDownloadsStore((state) => state.items);
  const [disk, setDisk] = useState<DiskSpace | null>(null);
  const count = items.length;

  useEffect(() => {
    if (!dir) return;
    let live = true;
    invokeCommand<DiskSpace>("disk_space", { path: dir }).then(
      (answer) => live && setDisk(answer),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [dir, count]);

  const used = usedBytes(items);
  const share = (bytes: number) => (disk && disk.total > 0 ? `${Math.max(0, (bytes / disk.total) * 100)}%` : "0%");
  return (
    <div className="storage-card">
      <div className="storage-head">
        <span>Storage</span>
        {disk && <span className="dim">{formatBytes(disk.free)} free</span>}
      </div>
      <div className="storage-bar">
        {disk && (
          <>
            <div className="other" style={{ width: share(disk.total - disk.free - used) }} />
            <div className="mine" style={{ width: share(used) }} />
          </>
        )}
      </div>
      <div className="storage-caption">
        <span>{formatBytes(used) || "0 MB"} used by Lumaret</span>
        {dir && (
          <button type="button" className="text-link" title={dir} onClick={() => void revealInFolder(dir).catch(toastError)}>
            Open folder
          </button>
        )}
      </div>
    </div>
  );
}
