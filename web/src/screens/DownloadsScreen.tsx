// Everything kept offline: storage, downloads in progress, movies, and episodes by show.
import { useEffect, type ReactNode } from "react";
import { DownloadRow } from "../downloads/DownloadRow";
import { useDownloadsStore, type DownloadRecord } from "../downloads/downloadsStore";
import { downloadSections, isActive } from "../downloads/downloadViews";
import { removeDownloads } from "../downloads/removeDownloads";
import { StorageCard } from "../downloads/StorageCard";
import "../downloads/downloads.css";
import { isDesktopShell } from "../platform";
import { Button, EmptyState } from "../ui/controls";

export default function DownloadsScreen({ offline = false }: { offline?: boolean; route?: unknown }) {
  const items = useDownloadsStore((state) => state.items);
  useEffect(() => {
    useDownloadsStore.getState().init().catch(() => {});
  }, []);

  const { inProgress, movies, shows } = downloadSections(items);
  return (
    <section className={offline ? "downloads-page page-pad" : "downloads-page page-pad top"}>
      <div className="download-intro">
        <div>
          <h1 className="page-title">Downloads</h1>
          {items.length > 0 && (
            <Button variant="ghost" size="sm" icon="trash" label="Remove all" onClick={() => void removeDownloads(items, "all downloads")} />
          )}
        </div>
        {isDesktopShell && <StorageCard />}
      </div>
      {!isDesktopShell ? (
        <EmptyState
          icon="download"
          title="Downloads need the desktop app"
          text="Install the Lumaret desktop app to save movies and episodes for offline viewing."
        />
      ) : items.length === 0 ? (
        <EmptyState icon="download" title="Nothing downloaded yet" />
      ) : (
        <>
          {inProgress.length > 0 && <InProgress records={inProgress} />}
          {movies.length > 0 && (
            <Section
              heading={<>Movies <small>{movies.length}</small></>}
              action={movies.length > 1 && <RemoveAll records={movies} description="all downloaded movies" />}
              records={movies}
            />
          )}
          {shows.map((group) => (
            <Section
              key={group.title}
              heading={<>{group.title} <small>{group.records.length} episode{group.records.length === 1 ? "" : "s"}</small></>}
              action={group.records.length > 1 && <RemoveAll records={group.records} description={`all ${group.title} episodes`} />}
              records={group.records}
            />
          ))}
        </>
      )}
    </section>
  );
}

function InProgress({ records }: { records: DownloadRecord[] }) {
  const { pause, resume } = useDownloadsStore.getState();
  const active = records.filter(isActive);
  const action =
    active.length > 0 ? (
      <Button variant="text" label="Pause all" onClick={() => active.forEach((record) => pause(record.id))} />
    ) : (
      <Button variant="text" label="Resume all" onClick={() => records.forEach((record) => void resume(record.id))} />
    );
  return <Section heading={<>In progress <small>{records.length}</small></>} action={action} records={records} />;
}

function RemoveAll({ records, description }: { records: DownloadRecord[]; description: string }) {
  return <Button variant="text" label="Remove all" onClick={() => void removeDownloads(records, description)} />;
}

function Section({ heading, action, records }: { heading: ReactNode; action?: ReactNode; records: DownloadRecord[] }) {
  return (
    <section className="download-section">
      <div className="download-section-head">
        <h2>{heading}</h2>
        {action}
      </div>
      {records.map((record) => (
        <DownloadRow key={record.id} record={record} />
      ))}
    </section>
  );
}
