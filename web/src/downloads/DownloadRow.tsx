import { useMemo } from "react";
import { useAccountStore } from "../account/accountStore";
import { episodeLabel, formatRuntime } from "../format/formatters";
import { navigate } from "../nav/navStore";
import { localFileUrl, revealInFolder } from "../platform";
import { Button, IconButton } from "../ui/controls";
import { Icon } from "../ui/Icon";
import { openMenu, type MenuItem } from "../ui/menus";
import { toastError } from "../ui/toasts";
import { metaOf, useDownloadsStore, type DownloadRecord } from "./downloadsStore";
import { isActive, progressPercent, statusText } from "./downloadViews";
import { playDownload } from "./playDownload";
import { removeDownload } from "./removeDownloads";

export function DownloadRow({ record }: { record: DownloadRecord }) {
  const { itemOf, pause, resume } = useDownloadsStore.getState();
  const machineId = useAccountStore((state) => state.server?.machineId ?? null);
  const item = useMemo(() => itemOf(record), [itemOf, record.meta]);
  const meta = metaOf(record);
  const assets = meta.localAssets ?? {};
  const episode = item.type === "episode";
  const wide = localFileUrl(asPath(assets[episode ? "still" : "art"]));
  const poster = localFileUrl(asPath(assets.poster));
  const completed = record.status === "completed";
  const onItsServer = machineId !== null && machineId === meta.serverId;

  const details = episode
    ? [episodeLabel(item), item.title].filter(Boolean).join(" · ")
    : [item.year ? String(item.year) : "", formatRuntime(item.duration)].filter(Boolean).join(" · ");

  const more = (anchor: Element) => {
    const entries: MenuItem[] = [];
    if (onItsServer) entries.push({ label: "Details", icon: "info", onSelect: () => navigate({ name: "item", id: item.id }) });
    if (completed) {
      entries.push({ label: "Show in folder", icon: "folder", onSelect: () => void revealInFolder(record.filePath).catch(toastError) });
    }
    entries.push({ divider: true }, { label: "Remove download", icon: "trash", danger: true, onSelect: () => void removeDownload(record) });
    openMenu(entries, anchor, { align: "end" });
  };

  return (
    <div className={`download-row ${record.status}`}>
      <button
        type="button"
        className="dl-thumb"
        aria-label={`Play ${item.title}`}
        aria-disabled={!completed}
        tabIndex={completed ? 0 : -1}
        onClick={() => completed && playDownload(record)}
      >
        {wide ? <img src={wide} alt="" draggable={false} /> : poster ? <img className="poster" src={poster} alt="" draggable={false} /> : null}
        {completed && (
          <span className="dl-play">
            <Icon name="play" size={18} />
          </span>
        )}
      </button>
      <div className="dl-details">
        <h4>{episode ? item.grandparentTitle : item.title}</h4>
        <div className="dl-line">
          {details}
          {meta.serverName && <span className="dim"> · {meta.serverName}</span>}
        </div>
        {completed ? (
          <div className="file-status">
            <Icon name="check" size={14} /> Ready offline · {statusText(record)}
          </div>
        ) : (
          <div className="dl-progress">
            <div className="dl-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(progressPercent(record))}>
              <div style={{ width: `${progressPercent(record)}%` }} />
            </div>
            <span className="dl-status">{statusText(record)}</span>
          </div>
        )}
      </div>
      <div className="dl-actions">
        {completed && <Button variant="ghost" size="sm" icon="play" label="Play" onClick={() => playDownload(record)} />}
        {isActive(record) && <IconButton icon="pause" label="Pause" onClick={() => pause(record.id)} />}
        {(record.status === "paused" || record.status === "failed") && (
          <IconButton icon="refresh" label="Resume" onClick={() => void resume(record.id)} />
        )}
        <IconButton icon="dots" label="More" onClick={(event) => more(event.currentTarget)} />
      </div>
    </div>
  );
}

const asPath = (value: unknown) => (typeof value === "string" ? value : "");
