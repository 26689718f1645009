// The one open item dialog (edit, match, artwork, info, collection, playlist, versions); the
// dialogs' host shows it while a server is connected.
import { create } from "zustand";
import type { LibraryItem } from "../plex/items";

export type ItemDialogKind = "edit" | "match" | "artwork" | "info" | "collection" | "playlist" | "versions";

export interface ItemDialogRequest {
  kind: ItemDialogKind;
  item: LibraryItem;
  /** For "artwork": which picture. */
  type?: "poster" | "art" | "clearLogo";
  /** For "versions": called with the chosen media index. */
  onPick?: (mediaIndex: number) => void;
}

interface ItemDialogState {
  dialog: ItemDialogRequest | null;
  open(request: ItemDialogRequest): void;
  close(): void;
}

export const useItemDialogStore = create<ItemDialogState>()((set) => ({
  dialog: null,
  open: (request) => set({ dialog: request }),
  close: () => set({ dialog: null }),
}));

export const itemDialogStore = useItemDialogStore;

export const openItemDialog = (request: ItemDialogRequest) => useItemDialogStore.getState().open(request);
