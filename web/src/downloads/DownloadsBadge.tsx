import { useDownloadsStore } from "./downloadsStore";
import { isActive } from "./downloadViews";

/** The count of downloads under way, after the navigation's "Downloads" label. */
export function DownloadsBadge() {
  const count = useDownloadsStore((state) => state.items.filter(isActive).length);
  return count > 0 ? <span className="badge">{count}</span> : null;
}
