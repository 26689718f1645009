import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadRecord } from "./downloadsStore";

// download_remove with deleteFiles refuses the ids in `stuck`, as the native side does when the
// system will not delete a file.
let calls: Record<string, unknown>[];
let stuck: Set<string>;
// …and leaves the user's own file at the paths of the ids in `theirs`, saying so.
let theirs: Set<string>;
const refusal = (id: string) => `The download was not removed: /media/${id}.mkv could not be deleted: Read-only file system (os error 30).`;
const left = (id: string) => `The download was removed, but /media/${id}.mkv was left where it is: it is not the file Lumaret downloaded.`;

beforeEach(() => {
  vi.resetModules();
  calls = [];
  stuck = new Set();
  theirs = new Set();
  window.__LUMARET__ = {
    label: "main",
    invoke: async (name: string, args?: unknown) => {
      if (name !== "download_remove") return null;
      const { id, deleteFiles } = args as { id: string; deleteFiles: boolean };
      calls.push({ id, deleteFiles });
      if (deleteFiles && stuck.has(id)) throw refusal(id);
      return deleteFiles && theirs.has(id) ? left(id) : null;
    },
    listen: () => () => {},
  };
});
afterEach(() => {
  delete window.__LUMARET__;
});

const record = (id: string): DownloadRecord => ({
  id, filePath: `/media/${id}.mkv`, total: 1, received: 1, status: "completed", error: null,
  meta: { raw: { title: `Film ${id}` } }, createdAt: 1, speed: 0,
});

// Answers each question of the page as the user would: the removal first, then the offer.
async function answering(keep: boolean, act: (mod: typeof import("./removeDownloads")) => Promise<void>) {
  const { useConfirmStore } = await import("../ui/dialogs");
  const asked: { title: string; message: string; confirm: string }[] = [];
  const unsubscribe = useConfirmStore.subscribe((state) => {
    const request = state.request;
    if (!request) return;
    asked.push({ title: request.title, message: request.message, confirm: request.confirm });
    queueMicrotask(() => useConfirmStore.getState().answer(asked.length === 1 ? true : keep));
  });
  await act(await import("./removeDownloads"));
  unsubscribe();
  return asked.slice(1);
}

describe("a removal whose files the system keeps", () => {
  it("offers to remove the record alone, with the native sentence, and does it when asked", async () => {
    stuck.add("m1-1");
    const offers = await answering(true, (mod) => mod.removeDownload(record("m1-1")));
    expect(offers).toEqual([
      { title: "Files not deleted", message: `${refusal("m1-1")} Remove “Film m1-1” from Downloads and keep its files?`, confirm: "Remove from list, keep files" },
    ]);
    expect(calls).toEqual([{ id: "m1-1", deleteFiles: true }, { id: "m1-1", deleteFiles: false }]);
  });

  it("asks once for several, keeps the records when declined, and asks nothing when all went", async () => {
    stuck.add("m1-2").add("m1-3");
    const offers = await answering(false, (mod) => mod.removeDownloads(["m1-1", "m1-2", "m1-3"].map(record), "all downloads"));
    expect(offers.map((offer) => offer.message)).toEqual([
      `2 downloads were not removed. ${refusal("m1-2")} Remove them from Downloads and keep their files?`,
    ]);
    expect(calls.every((call) => call.deleteFiles)).toBe(true);

    stuck.clear();
    calls = [];
    expect(await answering(true, (mod) => mod.removeDownloads([record("m1-4")], "all downloaded movies"))).toEqual([]);
    expect(calls).toEqual([{ id: "m1-4", deleteFiles: true }]);
  });
});

describe("a removal that leaves the user's own file at the download's path", () => {
  it("shows the native sentence for each such download and asks nothing more", async () => {
    theirs.add("m1-1").add("m1-3");
    const { useToastStore } = await import("../ui/toasts");
    const offers = await answering(true, (mod) => mod.removeDownloads(["m1-1", "m1-2", "m1-3"].map(record), "all downloads"));
    expect(offers).toEqual([]);
    expect(useToastStore.getState().toasts.map(({ message, tone }) => ({ message, tone }))).toEqual([
      { message: left("m1-1"), tone: "info" },
      { message: left("m1-3"), tone: "info" },
    ]);
    expect(calls).toEqual(["m1-1", "m1-2", "m1-3"].map((id) => ({ id, deleteFiles: true })));
  });
});

describe("the question before a removal", () => {
  // The question the page asks first, declined, so nothing is removed.
  async function question(act: (mod: typeof import("./removeDownloads")) => Promise<void>) {
    const { useConfirmStore } = await import("../ui/dialogs");
    let asked = "";
    const unsubscribe = useConfirmStore.subscribe((state) => {
      if (!state.request || asked) return;
      asked = state.request.message;
      queueMicrotask(() => useConfirmStore.getState().answer(false));
    });
    await act(await import("./removeDownloads"));
    unsubscribe();
    return asked;
  }
  const replaced = (id: string): DownloadRecord => ({
    ...record(id), status: "failed",
    error: `The downloaded file was replaced: /media/${id}.mkv is not the file Lumaret downloaded, so it stays where it is.`,
  });

  it("says that the file at a replaced film's path stays, and promises no deletion of it", async () => {
    expect(await question((mod) => mod.removeDownload(replaced("m1-1")))).toBe(
      "“Film m1-1” will be removed from Downloads. The file at /media/m1-1.mkv is not the one Lumaret downloaded, so it stays where it is. The title stays available on your Plex server.",
    );
    expect(await question((mod) => mod.removeDownload(record("m1-2")))).toBe(
      "“Film m1-2” will be deleted from this computer. It stays available on your Plex server.",
    );
    expect(await question((mod) => mod.removeDownloads([record("m1-1"), replaced("m1-2")], "all downloads"))).toBe(
      "2 downloads will be deleted from this computer. They stay available on your Plex server. The file at /media/m1-2.mkv is not the one Lumaret downloaded, so it stays where it is.",
    );
    expect(await question((mod) => mod.removeDownloads([replaced("m1-1"), replaced("m1-2")], "all downloads"))).toBe(
      "2 downloads will be deleted from this computer. They stay available on your Plex server. 2 files at their paths are not the ones Lumaret downloaded, so they stay where they are.",
    );
    expect(calls).toEqual([]);
  });
});
