// The actions menu of an item, built when it opens so that it shows the watched and download
// state of that moment.
import { downloadMenuEntries } from "../downloads/downloadMenu";
import { isWatched } from "../format/formatters";
import { navigate } from "../nav/navStore";
import type { LibraryItem } from "../plex/items";
import { settings } from "../stores/settingsStore";
import type { MenuItem } from "../ui/menus";
import { isOwnedServer, manageActions, markWatched, openItem, playWithVersionChoice, removeFromContinue, shuffleItem } from "./itemActions";
import { openItemDialog } from "./itemDialogStore";

export interface MenuContext {
  /** The menu belongs to the item's own detail screen. */
  detail?: boolean;
  /** The menu was opened from a Continue Watching card. */
  continueWatching?: boolean;
  /** What to do after the item was deleted from the server. */
  onDeleted?: () => void;
}

export const playableTypes = ["movie", "episode", "show", "season", "clip"];

export function itemMenu(item: LibraryItem, context: MenuContext = {}): MenuItem[] {
  const type = item.type;
  const playable = playableTypes.includes(type);
  const owned = isOwnedServer();
  const entries: MenuItem[] = [];

  if (playable) {
    entries.push({ label: item.viewOffset ? "Resume" : "Play", icon: "play", onSelect: () => playWithVersionChoice(item) });
    if (item.viewOffset) entries.push({ label: "Play from beginning", icon: "replay10", onSelect: () => playWithVersionChoice(item, { offsetMs: 0, resume: false }) });
    if (type === "show" || type === "season") entries.push({ label: "Shuffle episodes", icon: "shuffle", onSelect: () => void shuffleItem(item) });
  }
  if (!context.detail) entries.push({ label: "Details", icon: "info", onSelect: () => openItem(item) });
  if (type === "episode") {
    entries.push({ label: "Go to season", icon: "layers", onSelect: () => navigate({ name: "item", id: item.parentId }) });
    entries.push({ label: "Go to show", icon: "tv", onSelect: () => navigate({ name: "item", id: item.grandparentId }) });
  }
  if (type === "season") entries.push({ label: "Go to show", icon: "tv", onSelect: () => navigate({ name: "item", id: item.parentId }) });

  if (playable && type !== "clip") {
    const watched = isWatched(item, settings().watchedPercent);
    entries.push({ divider: true });
    entries.push(
      watched
        ? { label: "Mark unwatched", icon: "minus", onSelect: () => void markWatched(item, false) }
        : { label: "Mark watched", icon: "check", onSelect: () => void markWatched(item, true) },
    );
    if (context.continueWatching || (item.viewOffset > 0 && !watched)) {
      entries.push({ label: "Remove from Continue Watching", icon: "x", onSelect: () => void removeFromContinue(item) });
    }
  }

  entries.push(...downloadMenuEntries(item));

  if (["movie", "show", "season", "episode"].includes(type)) {
    entries.push({ label: "Add to playlist…", icon: "queue", onSelect: () => openItemDialog({ kind: "playlist", item }) });
  }
  if (owned && (type === "movie" || type === "show")) {
    entries.push({ label: "Add to collection…", icon: "collection", onSelect: () => openItemDialog({ kind: "collection", item }) });
  }
  if (type === "movie" || type === "episode") entries.push({ label: "Media info", icon: "info", onSelect: () => openItemDialog({ kind: "info", item }) });

  if (owned && ["movie", "show", "season", "episode", "collection"].includes(type)) {
    const manage: MenuItem[] = [
      { label: "Edit metadata…", icon: "edit", onSelect: () => openItemDialog({ kind: "edit", item }) },
      { label: "Change poster…", icon: "image", onSelect: () => openItemDialog({ kind: "artwork", item, type: "poster" }) },
      { label: "Change background…", icon: "image", onSelect: () => openItemDialog({ kind: "artwork", item, type: "art" }) },
      { label: "Refresh metadata", icon: "refresh", onSelect: () => void manageActions.refresh(item) },
    ];
    if (type !== "collection") manage.push({ label: "Analyze", icon: "activity", onSelect: () => void manageActions.analyze(item) });
    if (type === "movie" || type === "show") {
      manage.push({ label: "Fix match…", icon: "wand", onSelect: () => openItemDialog({ kind: "match", item }) });
      manage.push({ label: "Unmatch", icon: "unlink", onSelect: () => void manageActions.unmatch(item) });
    }
    if (type === "movie" && item.media.length > 1) manage.push({ label: "Split apart", icon: "split", onSelect: () => void manageActions.split(item) });
    if (type !== "collection") {
      manage.push({ divider: true });
      manage.push({ label: "Delete from server…", icon: "trash", danger: true, onSelect: () => void manageActions.remove(item, context.onDeleted) });
    }
    entries.push({ divider: true });
    entries.push({ label: "Manage", icon: "tool", submenu: manage });
  }
  return entries;
}
