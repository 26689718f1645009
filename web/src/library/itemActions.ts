// What a user can do to a library item from a card, a shelf, the hero or a detail screen:
// open, play, shuffle, mark watched, leave Continue Watching, and manage it on an owned server.
import { useAccountStore } from "../account/accountStore";
import { isWatched } from "../format/formatters";
import { navigate } from "../nav/navStore";
import { playerStore } from "../player/playerStore";
import type { LibraryItem } from "../plex/items";
import {
  analyzeItem,
  collectionChildren,
  deleteItem,
  itemDetails,
  itemLeaves,
  onDeckOf,
  refreshItem,
  removeFromContinueWatching,
  setWatched,
  splitItem,
  unmatchItem,
} from "../plex/library";
import { PlexError, statusMessage } from "../plex/request";
import type { ServerClient } from "../plex/serverClient";
import { confirm } from "../ui/dialogs";
import { invalidateKey, invalidateLibrary } from "../ui/queryClient";
import { toast, toastError } from "../ui/toasts";
import { openItemDialog } from "./itemDialogStore";

export const notConnectedMessage = "Not connected to a server.";
export const noEpisodesMessage = "There are no episodes to play.";
export const deletionDisabledMessage = "The server does not allow media deletion. Enable it in Settings › Plex server › Library.";

export interface PlayOptions {
  resume?: boolean;
  offsetMs?: number;
  mediaIndex?: number;
  localFile?: string;
}

export function requireServer(): ServerClient {
  const server = useAccountStore.getState().server;
  if (!server) throw new PlexError(notConnectedMessage);
  return server;
}

export const isOwnedServer = () => useAccountStore.getState().server?.owned === true;

export function openItem(item: LibraryItem): void {
  if (item.type === "clip") return void playItem(item, { resume: false });
  if (item.type === "person") return navigate({ name: "person", id: item.id, title: item.title, thumb: item.thumb || undefined });
  navigate({ name: "item", id: item.id, title: item.title });
}

/** The episode that playing a show or season starts: on deck, else the first not yet watched. */
async function episodeFor(client: ServerClient, item: LibraryItem): Promise<LibraryItem> {
  const fresh = await itemDetails(client, item.id);
  const onDeck = onDeckOf(fresh);
  if (onDeck) return onDeck;
  const episodes = await itemLeaves(client, item.id);
  const next = episodes.find((episode) => !isWatched(episode, 90)) ?? episodes[0];
  if (!next) throw new PlexError(noEpisodesMessage);
  return next;
}

export async function playItem(item: LibraryItem, options: PlayOptions = {}): Promise<void> {
  try {
    if (item.type === "show" || item.type === "season") {
      const episode = await episodeFor(requireServer(), item);
      return await playerStore.getState().play(episode, { ...options, resume: options.resume ?? true });
    }
    if (item.type === "collection") {
      const [first] = await collectionChildren(requireServer(), item.id);
      if (first) await playItem(first, options);
      return;
    }
    // Without a server to stream from, the player plays the title's download of its server.
    await playerStore.getState().play(item, { ...options, resume: options.resume !== false });
  } catch (error) {
    toastError(error);
  }
}

export function playWithVersionChoice(item: LibraryItem, options: PlayOptions = {}): void {
  if (item.media.length > 1 && options.mediaIndex === undefined) {
    openItemDialog({ kind: "versions", item, onPick: (mediaIndex) => void playItem(item, { ...options, mediaIndex }) });
    return;
  }
  void playItem(item, options);
}

export async function shuffleItem(item: LibraryItem): Promise<void> {
  try {
    const episodes = await itemLeaves(requireServer(), item.id);
    if (episodes.length === 0) return;
    await playItem(episodes[Math.floor(Math.random() * episodes.length)], { resume: false });
  } catch (error) {
    toastError(error);
  }
}

export async function markWatched(item: LibraryItem, watched: boolean): Promise<void> {
  try {
    await setWatched(requireServer(), item.id, watched);
    toast(`Marked “${item.title}” ${watched ? "watched" : "unwatched"}`, "success");
    void invalidateLibrary();
  } catch (error) {
    toastError(error);
  }
}

export async function removeFromContinue(item: LibraryItem): Promise<void> {
  try {
    await removeFromContinueWatching(requireServer(), item.id);
    toast("Removed from Continue Watching", "success");
    void invalidateLibrary();
  } catch (error) {
    toastError(error);
  }
}

/** The sentence of a refused delete: 403 is the server's setting, 401 an expired sign-in. */
export function deleteFailureMessage(error: unknown): string {
  if (error instanceof PlexError && error.status === 403) return deletionDisabledMessage;
  if (error instanceof PlexError && error.status === 401) return statusMessage(401);
  return error instanceof Error ? error.message : String(error);
}

export const refreshReloadDelay = 4000;

export const manageActions = {
  async refresh(item: LibraryItem) {
    try {
      await refreshItem(requireServer(), item.id, true);
      toast(`Refreshing metadata for “${item.title}”`, "success");
      setTimeout(() => void invalidateKey(item.id), refreshReloadDelay);
    } catch (error) {
      toastError(error);
    }
  },
  async analyze(item: LibraryItem) {
    try {
      await analyzeItem(requireServer(), item.id);
      toast(`Analyzing “${item.title}”`, "success");
    } catch (error) {
      toastError(error);
    }
  },
  async unmatch(item: LibraryItem) {
    const sure = await confirm(
      "Unmatch this title?",
      `Plex will remove the metadata for “${item.title}” and show it by its file name until it is matched again.`,
      "Unmatch",
      true,
    );
    if (!sure) return;
    try {
      await unmatchItem(requireServer(), item.id);
      toast("Title unmatched", "success");
      void invalidateLibrary();
    } catch (error) {
      toastError(error);
    }
  },
  async split(item: LibraryItem) {
    const sure = await confirm("Split apart?", `Each version of “${item.title}” will become a separate title.`, "Split apart");
    if (!sure) return;
    try {
      await splitItem(requireServer(), item.id);
      toast("Versions split apart", "success");
      void invalidateLibrary();
    } catch (error) {
      toastError(error);
    }
  },
  async remove(item: LibraryItem, afterDelete?: () => void) {
    const sure = await confirm(
      `Delete “${item.title}”?`,
      "This permanently deletes the media files from the server’s disk and removes the title from the library. This cannot be undone.",
      "Delete files",
      true,
    );
    if (!sure) return;
    try {
      await deleteItem(requireServer(), item.id);
    } catch (error) {
      toast(deleteFailureMessage(error), "error");
      return;
    }
    toast(`Deleted “${item.title}”`, "success");
    void invalidateLibrary();
    afterDelete?.();
  },
};
