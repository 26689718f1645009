// "Add to collection", "Add to playlist" and the version choice before playing.
import { useState } from "react";
import { currentServer } from "../../account/accountStore";
import { addToCollection, addToPlaylist, createPlaylist, sectionCollections, videoPlaylists } from "../../plex/library";
import type { LibraryItem } from "../../plex/items";
import { Button, PageLoader } from "../../ui/controls";
import { Dialog } from "../../ui/Dialog";
import { Icon } from "../../ui/Icon";
import { invalidateLibrary, serverQuery } from "../../ui/queryClient";
import { toast, toastError } from "../../ui/toasts";
import { versionDetail, versionTitle } from "./mediaInfo";

function InlineCreate({ placeholder, busy, onCreate }: { placeholder: string; busy: boolean; onCreate: (name: string) => void }) {
  const [name, setName] = useState("");
  return (
    <form
      className="inline-create"
      onSubmit={(e) => {
        e.preventDefault();
        if (name.trim()) onCreate(name.trim());
      }}
    >
      <input value={name} placeholder={placeholder} aria-label={placeholder} onChange={(e) => setName(e.target.value)} />
      <Button type="submit" variant="ghost" icon="plus" label="Create" disabled={!name.trim() || busy} />
    </form>
  );
}

function useRunning(close: () => void) {
  const [running, setRunning] = useState(false);
  const run = async (action: () => Promise<unknown>, message: string, after?: () => void) => {
    setRunning(true);
    try {
      await action();
      toast(message, "success");
      after?.();
      close();
    } catch (error) {
      toastError(error);
      setRunning(false);
    }
  };
  return { running, run };
}

export function CollectionDialog({ item, close }: { item: LibraryItem; close: () => void }) {
  const collections = serverQuery(["collections", item.librarySectionId], (client) => sectionCollections(client, item.librarySectionId), { enabled: !!item.librarySectionId });
  const member = new Set(item.collections.map((c) => c.tag));
  const { running, run } = useRunning(close);
  const add = (title: string) => void run(() => addToCollection(currentServer(), item, title), `Added to “${title}”`, () => void invalidateLibrary());
  return (
    <Dialog title="Add to collection" subtitle={item.title} onClose={close} width={480}>
      <InlineCreate placeholder="New collection name" busy={running} onCreate={add} />
      {collections.isLoading ? (
        <PageLoader />
      ) : (
        <div className="list-pick">
          {(collections.data ?? []).map((c) => (
            <button key={c.id} type="button" disabled={running || member.has(c.title)} onClick={() => add(c.title)}>
              <Icon name="collection" size={17} />
              <span>{c.title}</span>
              {member.has(c.title) && <Icon name="check" size={15} className="dim" />}
            </button>
          ))}
        </div>
      )}
    </Dialog>
  );
}

export function PlaylistDialog({ item, close }: { item: LibraryItem; close: () => void }) {
  // Fetched again at every opening, so a playlist made a moment ago is listed.
  const playlists = serverQuery(["playlists"], videoPlaylists, { staleTime: 0 });
  const { running, run } = useRunning(close);
  const machine = () => currentServer().machineId;
  return (
    <Dialog title="Add to playlist" subtitle={item.title} onClose={close} width={480}>
      <InlineCreate placeholder="New playlist name" busy={running} onCreate={(name) => void run(() => createPlaylist(currentServer(), name, machine(), item.id), `Created “${name}”`)} />
      {playlists.isLoading ? (
        <PageLoader />
      ) : (
        <div className="list-pick">
          {(playlists.data ?? []).length === 0 && <p className="muted">No video playlists yet. Create one above.</p>}
          {(playlists.data ?? []).map((p) => (
            <button key={p.id} type="button" disabled={running} onClick={() => void run(() => addToPlaylist(currentServer(), p.id, machine(), item.id), `Added to “${p.title}”`)}>
              <Icon name="queue" size={17} />
              <span>{p.title}</span>
              {p.leafCount !== 0 && <span className="dim">{p.leafCount} items</span>}
            </button>
          ))}
        </div>
      )}
    </Dialog>
  );
}

export function VersionsDialog({ item, onPick, close }: { item: LibraryItem; onPick?: (index: number) => void; close: () => void }) {
  return (
    <Dialog title="Choose a version" subtitle={item.title} onClose={close} width={520}>
      <div className="list-pick versions">
        {item.media.map((m, i) => (
          <button
            key={m.id || i}
            type="button"
            onClick={() => {
              close();
              onPick?.(i);
            }}
          >
            <span className="version-text">
              <b>{versionTitle(m)}</b>
              <small>{versionDetail(m)}</small>
            </span>
          </button>
        ))}
      </div>
    </Dialog>
  );
}
