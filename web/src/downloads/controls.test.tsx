import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadRecord } from "./downloadsStore";
import { waitFor } from "../test/waitFor";

let calls: { name: string; args: Record<string, unknown> }[];
let answers: Record<string, (args: Record<string, unknown>) => unknown>;

beforeEach(() => {
  vi.resetModules();
  calls = [];
  answers = { app_info: () => ({ defaultDownloadDir: "/home/u/Videos/Lumaret" }) };
  window.__LUMARET__ = {
    label: "main",
    invoke: async (name: string, args?: unknown) => {
      calls.push({ name, args: args as Record<string, unknown> });
      return answers[name]?.(args as Record<string, unknown>) ?? null;
    },
    listen: () => () => {},
  };
});
afterEach(() => {
  cleanup();
  delete window.__LUMARET__;
});

const record = (status: DownloadRecord["status"], received = 0, total = 0): DownloadRecord => ({
  id: "m1-5", filePath: "/v/5.mkv", total, received, status, error: null, meta: {}, createdAt: 1, speed: 0,
});

async function load(items: DownloadRecord[]) {
  const stores = await import("./downloadsStore");
  const { useAccountStore } = await import("../account/accountStore");
  const { ServerClient } = await import("../plex/serverClient");
  useAccountStore.setState({ server: new ServerClient("http://127.0.0.1:1", "tok", "m1", "Den", true, true) });
  stores.useDownloadsStore.setState({ items });
  const start = vi.spyOn(stores.useDownloadsStore.getState(), "start").mockResolvedValue();
  const startAll = vi.spyOn(stores.useDownloadsStore.getState(), "startAll").mockResolvedValue();
  const { useNavStore } = await import("../nav/navStore");
  return { stores, start, startAll, route: () => useNavStore.getState().current.route };
}
const title = (type: string) => ({ id: "5", type, title: "T" }) as never;

describe("the download control of a title", () => {
  it.each([
    ["a movie without a record", "movie", [], "Download", "start"],
    ["an episode without a record", "episode", [], "Download", "start"],
    ["a show", "show", [], "Download unwatched episodes", "startAll"],
    ["a season", "season", [], "Download season", "startAll"],
    ["a completed record", "movie", [record("completed", 9, 9)], "Downloaded", "downloads"],
    ["a queued record before its size is known", "movie", [record("queued")], "Downloading 0%", "downloads"],
    ["a downloading record", "episode", [record("downloading", 25, 100)], "Downloading 25%", "downloads"],
    ["a paused record", "movie", [record("paused", 50, 100)], "Paused", "downloads"],
    ["a failed record", "movie", [record("failed", 50, 100)], "Download failed", "downloads"],
  ])("%s says what it is and does it", async (_case, type, items, label, effect) => {
    const { start, startAll, route } = await load(items as DownloadRecord[]);
    const { DownloadButton } = await import("./DownloadButton");
    const { downloadMenuEntries } = await import("./downloadMenu");
    render(<DownloadButton item={title(type)} />);
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect({ start: start.mock.calls.length, startAll: startAll.mock.calls.length, downloads: route().name === "downloads" ? 1 : 0 })
      .toMatchObject({ [effect]: 1 });

    const menuLabel = { Download: "Download", "Download unwatched episodes": "Download all episodes", "Download season": "Download season", Downloaded: "Downloaded" }[label] ?? (label.startsWith("Downloading") ? "Downloading…" : label);
    expect(downloadMenuEntries(title(type)).map((entry) => entry.label)).toEqual([menuLabel]);
  });

  it("draws the ring of a record in progress from the top, at its per cent", async () => {
    await load([record("downloading", 25, 100)]);
    const { DownloadButton } = await import("./DownloadButton");
    const { container } = render(<DownloadButton item={title("movie")} />);
    const arc = container.querySelectorAll("circle")[1];
    expect([arc.getAttribute("stroke-dasharray"), arc.getAttribute("transform")]).toEqual(["23.5 100", "rotate(-90 18 18)"]);
  });

  it("offers nothing for a clip", async () => {
    await load([]);
    const { DownloadButton } = await import("./DownloadButton");
    const { downloadMenuEntries } = await import("./downloadMenu");
    const { container } = render(<DownloadButton item={title("clip")} />);
    expect(container.innerHTML).toBe("");
    expect(downloadMenuEntries(title("clip"))).toEqual([]);
  });
});

it("the navigation badge counts the downloads under way", async () => {
  const { stores } = await load([record("downloading"), { ...record("queued"), id: "b" }, { ...record("paused"), id: "c" }]);
  const { DownloadsBadge } = await import("./DownloadsBadge");
  const { container } = render(<DownloadsBadge />);
  expect(container.textContent).toBe("2");
  act(() => stores.useDownloadsStore.setState({ items: [record("completed")] }));
  expect(container.innerHTML).toBe("");
});

describe("the offline media settings", () => {
  it("changes the folder, and shows the native sentence when the folder is refused", async () => {
    let chosen = "/mnt/films";
    answers["plugin:dialog|open"] = () => chosen;
    answers.download_set_dir = ({ dir }) => (dir === "/mnt/films" ? null : Promise.reject("Cannot use this folder: films is not a full path."));
    const { stores } = await load([]);
    const { useToastStore } = await import("../ui/toasts");
    const { OfflineMediaSettings } = await import("./OfflineMediaSettings");
    const { container } = render(<OfflineMediaSettings />);
    await screen.findByText("/home/u/Videos/Lumaret");
    // The tab is built like the other settings tabs: a section head and label rows with their controls at the right.
    expect(container.querySelector(".settings-section-head h2")?.textContent).toBe("Offline media");
    expect([...container.querySelectorAll(".pref")].map((row) => [row.querySelector(".pref-text strong")?.textContent, row.querySelector(".pref-control")?.textContent])).toEqual([
      ["Download folder", "Change"],
      ["Resume interrupted downloads", "Always"],
    ]);

    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    await screen.findByText("/mnt/films");
    expect(calls.find((c) => c.name === "plugin:dialog|open")?.args).toEqual({ directory: true, defaultPath: "" });
    await screen.findByRole("button", { name: "Open" });

    chosen = "films";
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    await waitFor(() =>
      expect(useToastStore.getState().toasts.map((t) => [t.message, t.tone])).toEqual([["Cannot use this folder: films is not a full path.", "error"]]),
    );
    expect(stores.useDownloadsStore.getState().dir).toBe("/mnt/films");
    expect(screen.getByText("/mnt/films")).toBeTruthy();
  });
});

describe("a downloaded title away from any server", () => {
  const done = (ratingKey: string, filePath: string): DownloadRecord => ({
    ...record("completed", 9, 9), id: `m1-${ratingKey}`, filePath, meta: { ratingKey, serverName: "Den", raw: { type: "movie" } },
  });

  it("the downloads row names the server after a separator also when the title has no year or length", async () => {
    await load([done("5", "/v/film.mkv")]);
    const { DownloadRow } = await import("./DownloadRow");
    const { container } = render(<DownloadRow record={done("5", "/v/film.mkv")} />);
    expect(container.querySelector(".dl-line")?.textContent).toBe(" · Den");
  });
});

describe("a download whose resume is refused", () => {
  it("its row says why it cannot go on, and the toast says what the refusal said", async () => {
    const refusal = "The download was not resumed: /v/5.mkv already exists and is not one of the downloads Lumaret lists. Move or rename it, then resume the download.";
    const paused = { ...record("paused", 50_000, 100_000), meta: { serverId: "m1", partKey: "/library/parts/5/file.mkv", raw: { type: "movie" } } };
    answers.download_resume = () => {
      throw refusal;
    };
    await load([paused]);
    const { DownloadRow } = await import("./DownloadRow");
    const { useToastStore } = await import("../ui/toasts");
    const row = (shown: DownloadRecord) => render(<DownloadRow record={shown} />).container.querySelector(".dl-status")?.textContent;
    expect(row({ ...paused, error: "interrupted" })).toBe("Paused · 50 KB of 100 KB");
    cleanup();

    render(<DownloadRow record={paused} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Resume" })));
    expect(calls.filter((call) => call.name === "download_resume").map((call) => call.args.id)).toEqual(["m1-5"]);
    expect(useToastStore.getState().toasts.map((t) => t.message)).toEqual([refusal]);
    cleanup();
    // The native side then sends the record with the refusal as its error.
    expect(row({ ...paused, error: refusal })).toBe(refusal);
  });
});
