// The page's mirror of the native download records, and the user's download actions.
// The native side owns the records and "downloads.json"; this store follows its events.
import { create } from "zustand";
import { useAccountStore } from "../account/accountStore";
import { isWatched } from "../format/formatters";
import { cleanFileName, trimRawMetadata } from "../nav/downloadNames";
import { getAppInfo, invokeCommand, isDesktopShell, listenEvent } from "../platform";
import { itemDetails, itemLeaves, parseItem, type LibraryItem } from "../plex/items";
import type { ServerClient } from "../plex/serverClient";
import { asObject, asText, type PlexObject } from "../plex/values";
import { settings, useSettingsStore } from "../stores/settingsStore";
import { toast, toastError } from "../ui/toasts";

export type DownloadStatus = "queued" | "downloading" | "paused" | "completed" | "failed";

/** One native record in its compact JSON form. */
export interface DownloadRecord {
  id: string;
  filePath: string;
  total: number;
  received: number;
  status: DownloadStatus;
  error: string | null;
  /** Any JSON value natively; the page's own records hold a `DownloadMeta`. */
  meta: unknown;
  createdAt: number;
  speed: number;
}

export interface DownloadMeta {
  serverId?: string;
  serverName?: string;
  ratingKey?: string;
  partKey?: string;
  raw?: PlexObject;
  /** Artwork name to its file on disk; written by the native side only. */
  localAssets?: Record<string, string>;
}

interface DownloadsState {
  items: DownloadRecord[];
  ready: boolean;
  dir: string;
  init(): Promise<void>;
  idFor(ratingKey: string, machineId?: string): string;
  start(item: LibraryItem): Promise<void>;
  startAll(item: LibraryItem): Promise<void>;
  pause(id: string): void;
  resume(id: string): Promise<void>;
  /**
   * Rejects with the native sentence when the record stays (a file that could not be deleted);
   * resolves with the native sentence that names files at the download's paths that it did not
   * write, which stayed, else null.
   */
  remove(id: string, keepFiles?: boolean): Promise<string | null>;
  resumeInterrupted(): void;
  setDir(folder: string): Promise<void>;
  itemOf(record: DownloadRecord): LibraryItem;
}

export const notInShellMessage = "Downloads are available in the Lumaret desktop app.";
export const noFileMessage = "This title has no downloadable file.";
export const splitFileMessage = "This title is split across several files, which Lumaret can’t download yet.";
export const alreadyMessage = "This title is already in Downloads.";
/** The error of a record that the last run left unfinished; the native side sets it at the next start. */
export const interruptedError = "interrupted";
/** The error the native side gives a completed download whose film another file replaced: that
 * file is not the download's, and a removal leaves it where it is. */
export const replacedFilmError = "The downloaded file was replaced: ";
export const filmReplaced = (record: DownloadRecord) =>
  record.status === "failed" && (record.error ?? "").startsWith(replacedFilmError);
export const noPartKeyMessage = "This download can’t be resumed: its record doesn’t say which file to fetch. Remove it and download the title again.";

export const metaOf = (record: DownloadRecord): DownloadMeta => asObject(record.meta) as DownloadMeta;

const server = (): ServerClient | null => useAccountStore.getState().server;

/** The artwork the native side keeps beside the file, as addresses of the server's transcoder. */
export function artworkFor(client: ServerClient, item: LibraryItem): Record<string, string> {
  const episode = item.type === "episode";
  const wanted: [string, string, number, number, string?][] = [
    ["poster", episode ? item.grandparentThumb || item.thumb : item.thumb, 360, 540],
    ["still", episode ? item.thumb : "", 640, 360],
    ["art", episode ? item.grandparentArt || item.art : item.art, 1280, 720],
    ["logo", item.logo, 600, 200, "png"],
  ];
  const assets: Record<string, string> = {};
  for (const [name, source, width, height, format] of wanted) {
    if (source) assets[name] = client.signedImage(source, width, height, format ? { format } : {});
  }
  return assets;
}

/** The name the media file gets: the server's own file name, else the title with the best extension known. */
export function downloadFileName(item: LibraryItem, versionIndex: number): string {
  const version = item.media[versionIndex];
  const part = version.parts[0];
  const last = part.file.split(/[/\\]/).pop() ?? "";
  if (last) return cleanFileName(last);
  const dot = part.file.lastIndexOf(".");
  const fromPath = dot >= 0 ? part.file.slice(dot + 1) : part.file;
  return cleanFileName(`${item.title}.${fromPath || part.container || version.container || "mkv"}`);
}

/** The folder below the download folder: the show and season for an episode, else the title and year. */
export function downloadFolder(item: LibraryItem): string {
  if (item.type === "episode") return `${cleanFileName(item.grandparentTitle)}/Season ${item.parentIndex}`;
  return cleanFileName(item.year ? `${item.title} (${item.year})` : item.title);
}

/** The version to download: the first made of one file, else the first; fails when it cannot be fetched whole. */
export function chooseVersion(item: LibraryItem): number {
  const single = item.media.findIndex((version) => version.parts.length === 1);
  const index = single >= 0 ? single : 0;
  const version = item.media[index];
  if (!version || version.parts.length === 0) throw new Error(noFileMessage);
  if (version.parts.length > 1) throw new Error(splitFileMessage);
  return index;
}

const titleOfRecord = (record: DownloadRecord) => asText(asObject(metaOf(record).raw).title) || "title";

export const useDownloadsStore = create<DownloadsState>()((set, get) => {
  let initRun: Promise<void> | null = null;

  const onRecord = (record: DownloadRecord) => {
    const items = get().items;
    const at = items.findIndex((entry) => entry.id === record.id);
    const old = at >= 0 ? items[at] : undefined;
    set({ items: at >= 0 ? items.map((entry, i) => (i === at ? record : entry)) : [record, ...items] });
    if (record.status === "completed" && old && old.status !== "completed") {
      toast(`Downloaded “${titleOfRecord(record)}”`, "success");
    }
    if (record.status === "failed" && old?.status !== "failed" && record.error) toast(record.error, "error");
  };

  const onRemoved = (id: string) => set({ items: get().items.filter((entry) => entry.id !== id) });

  async function runInit() {
    const info = await getAppInfo();
    const folder = settings().downloadDir || info.defaultDownloadDir;
    await invokeCommand("download_set_dir", { dir: folder }).catch(() => {});
    const list = await invokeCommand<DownloadRecord[]>("download_list");
    set({ items: Array.isArray(list) ? list : [], ready: true, dir: folder });
    listenEvent<DownloadRecord>("download", onRecord);
    listenEvent<string>("download-removed", onRemoved);
  }

  return {
    items: [],
    ready: false,
    dir: "",

    init() {
      if (!isDesktopShell || get().ready) return Promise.resolve();
      // Calls made while the first is under way share it, so the events are subscribed once.
      initRun ??= runInit().finally(() => {
        initRun = null;
      });
      return initRun;
    },

    idFor(ratingKey, machineId) {
      return `${machineId ?? server()?.machineId ?? "offline"}-${ratingKey}`;
    },

    async start(item) {
      const client = server();
      if (!isDesktopShell) {
        toast(notInShellMessage, "error");
        return;
      }
      if (!client) return;
      try {
        await get().init();
        const title = await itemDetails(client, item.id);
        const versionIndex = chooseVersion(title);
        const id = get().idFor(title.id, client.machineId);
        if (get().items.some((entry) => entry.id === id && entry.status !== "failed")) {
          toast(alreadyMessage, "info");
          return;
        }
        const part = title.media[versionIndex].parts[0];
        const meta: DownloadMeta = {
          serverId: client.machineId,
          serverName: client.name,
          ratingKey: title.id,
          partKey: part.key,
          raw: trimRawMetadata(title.raw, versionIndex),
        };
        await invokeCommand("download_start", {
          request: {
            id,
            url: client.signed(part.key, { download: 1 }),
            folder: downloadFolder(title),
            fileName: downloadFileName(title, versionIndex),
            meta,
            assets: artworkFor(client, title),
          },
        });
        const name = title.type === "episode" ? `${title.grandparentTitle} · ${title.title}` : title.title;
        toast(`Downloading “${name}”`, "success");
      } catch (error) {
        toastError(error);
      }
    },

    async startAll(item) {
      const client = server();
      if (!client) return;
      try {
        const episodes = await itemLeaves(client, item.id);
        const unwatched = episodes.filter((episode) => !isWatched(episode, settings().watchedPercent));
        const chosen = unwatched.length > 0 ? unwatched : episodes;
        toast(`Queued ${chosen.length} episode${chosen.length === 1 ? "" : "s"} for download`, "success");
        for (const episode of chosen) await get().start(episode);
      } catch (error) {
        toastError(error);
      }
    },

    pause(id) {
      invokeCommand("download_pause", { id }).catch(toastError);
    },

    async resume(id) {
      const record = get().items.find((entry) => entry.id === id);
      const client = server();
      if (!record || !client) return;
      const meta = metaOf(record);
      if (client.machineId !== meta.serverId) {
        toast(`Connect to ${asText(meta.serverName)} to resume this download.`, "error");
        return;
      }
      // Without the part's key the address would name the server itself, and its answer would
      // be written into the file.
      if (!asText(meta.partKey)) {
        toast(noPartKeyMessage, "error");
        return;
      }
      await invokeCommand("download_resume", { id, url: client.signed(asText(meta.partKey), { download: 1 }) }).catch(toastError);
    },

    async remove(id, keepFiles = false) {
      const left = await invokeCommand<string | null>("download_remove", { id, deleteFiles: !keepFiles });
      return typeof left === "string" ? left : null;
    },

    resumeInterrupted() {
      const client = server();
      if (!client) return;
      for (const record of get().items) {
        if (record.status === "paused" && record.error === interruptedError && metaOf(record).serverId === client.machineId) {
          void get().resume(record.id);
        }
      }
    },

    async setDir(folder) {
      await invokeCommand("download_set_dir", { dir: folder });
      useSettingsStore.getState().set("downloadDir", folder);
      set({ dir: folder });
    },

    itemOf(record) {
      return parseItem(asObject(metaOf(record).raw));
    },
  };
});

/** The store by the name the rest of the page uses for it. */
export const downloadsStore = useDownloadsStore;
