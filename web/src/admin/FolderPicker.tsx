// Browses the folders on the server's own disk, from "Computer" down.
import { Fragment, useState } from "react";
import { errorMessage } from "../plex/request";
import { Button, Spinner } from "../ui/controls";
import { Dialog } from "../ui/Dialog";
import { Icon } from "../ui/Icon";
import { serverQuery } from "../ui/queryClient";
import { browseServerFolders } from "./api/libraries";

interface TrailEntry {
  key?: string;
  title: string;
  path: string;
}

export function FolderPicker({ onPick, onClose }: { onPick: (path: string) => void; onClose: () => void }) {
  const [trail, setTrail] = useState<TrailEntry[]>([{ title: "Computer", path: "" }]);
  const here = trail[trail.length - 1];
  const folders = serverQuery(["browse", here.key ?? "root"], (client) => browseServerFolders(client, here.key), { staleTime: 30000 });
  return (
    <Dialog
      title="Choose a folder"
      subtitle={here.path || "Folders on the server"}
      width={560}
      onClose={onClose}
      footer={
        <>
          <Button label="Cancel" onClick={onClose} />
          <Button
            variant="primary"
            label="Use this folder"
            disabled={!here.path}
            onClick={() => {
              onPick(here.path);
              onClose();
            }}
          />
        </>
      }
    >
      <nav className="trail" aria-label="Folder trail">
        {trail.map((entry, index) => (
          <Fragment key={`${index}:${entry.path}`}>
            <button type="button" onClick={() => setTrail(trail.slice(0, index + 1))}>
              {entry.title}
            </button>
            {index < trail.length - 1 && <Icon name="next" size={12} />}
          </Fragment>
        ))}
      </nav>
      <div className="picker-list">
        {folders.isLoading && <Spinner />}
        {folders.isError && <p className="muted">{`Couldn’t list this folder: ${errorMessage(folders.error)}`}</p>}
        {folders.data && folders.data.length === 0 && <p className="muted">No subfolders.</p>}
        {(folders.data ?? []).map((folder) => (
          <button key={folder.key} type="button" className="picker-row" onClick={() => setTrail([...trail, folder])}>
            <Icon name="folder" size={17} />
            <span>{folder.title}</span>
            <Icon name="next" size={14} className="muted" />
          </button>
        ))}
      </div>
    </Dialog>
  );
}
