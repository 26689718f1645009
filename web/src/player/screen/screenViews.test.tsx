import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render as renderBare, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { useAccountStore } from "../../account/accountStore";
import { ServerClient } from "../../plex/serverClient";
import { queryClient } from "../../ui/queryClient";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useSettingsStore } from "../../stores/settingsStore";
import { movie } from "../fixtures";
import { initialPlayerFields, usePlayerStore } from "../playerStore";
import { PlaybackPanel } from "./PlaybackPanel";
import { PlayerScreen } from "./PlayerScreen";
import { SkipButton } from "./SkipButton";
import { UpNextScreen } from "./UpNextScreen";

const render = (ui: ReactElement) => renderBare(<QueryClientProvider client={queryClient}>{ui}</QueryClientProvider>);

const actions = () => ({
  togglePause: vi.fn(), seek: vi.fn(), seekBy: vi.fn(), setVolume: vi.fn(), toggleFullscreen: vi.fn(async () => {}), minimize: vi.fn(async () => {}),
  showPostPlay: vi.fn(), dismissPostPlay: vi.fn(), cancelCountdown: vi.fn(), playNext: vi.fn(async () => {}), previewAt: vi.fn(() => ""),
  setQuality: vi.fn(async () => {}), selectSubtitle: vi.fn(async () => {}), setSubDelay: vi.fn(), play: vi.fn(async () => {}),
});
let spies: ReturnType<typeof actions>;

// jsdom lays nothing out, so nothing ever resizes.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

beforeEach(() => {
  spies = actions();
  usePlayerStore.setState({ ...initialPlayerFields, ...spies });
  useSettingsStore.getState().reset();
  useAccountStore.setState({ status: "loading", server: null });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const playing = (fields: Record<string, unknown>) => act(() => usePlayerStore.setState(fields));

describe("skip button", () => {
  it("counts down in seconds of playback and skips to the marker's end", () => {
    useSettingsStore.setState({ skipIntro: "auto", autoSkipDelay: 5 });
    usePlayerStore.setState({ open: true, firstFrame: true, item: movie({ Marker: [{ id: 1, type: "intro", startTimeOffset: 60000, endTimeOffset: 90000 }] }), position: 61 });
    render(<SkipButton />);
    expect(screen.getByRole("button").textContent).toContain("Skipping intro");
    playing({ position: 65 });
    expect(spies.seek).not.toHaveBeenCalled();
    playing({ position: 66 });
    expect(spies.seek).toHaveBeenCalledWith(90);
  });

  it("pausing or a key cancels the count for good; Shift alone does not", () => {
    useSettingsStore.setState({ skipIntro: "auto", autoSkipDelay: 5 });
    usePlayerStore.setState({ open: true, firstFrame: true, item: movie({ Marker: [{ id: 1, type: "intro", startTimeOffset: 60000, endTimeOffset: 90000 }] }), position: 61 });
    render(<SkipButton />);
    fireEvent.keyDown(window, { key: "Shift" });
    expect(screen.getByRole("button").textContent).toContain("Skipping");
    fireEvent.keyDown(window, { key: "k" });
    expect(screen.getByRole("button").textContent).toContain("Skip intro");
    playing({ position: 70 });
    expect(spies.seek).not.toHaveBeenCalled();
  });

  it.each([
    ["pausing", { paused: true }],
    ["a seek", { lastSeek: 1 }],
  ])("%s stops the count for good and leaves the plain button", (_, change) => {
    useSettingsStore.setState({ skipIntro: "auto", autoSkipDelay: 5 });
    usePlayerStore.setState({ open: true, firstFrame: true, item: movie({ Marker: [{ id: 1, type: "intro", startTimeOffset: 60000, endTimeOffset: 90000 }] }), position: 61 });
    render(<SkipButton />);
    playing({ position: 63 });
    playing(change);
    expect(screen.getByRole("button").textContent).toContain("Skip intro");
    playing({ paused: false, position: 70 });
    expect(spies.seek).not.toHaveBeenCalled();
    expect(screen.getByRole("button").className).toBe("skip-button");
  });

  it("never auto-skips a marker the user seeked into; a delay of 0 skips at once", () => {
    useSettingsStore.setState({ skipIntro: "auto", autoSkipDelay: 0 });
    const item = movie({ Marker: [{ id: 1, type: "intro", startTimeOffset: 60000, endTimeOffset: 90000 }] });
    usePlayerStore.setState({ open: true, firstFrame: true, item, position: 61, lastSeek: Date.now() });
    const view = render(<SkipButton />);
    expect(spies.seek).not.toHaveBeenCalled();
    view.unmount();
    usePlayerStore.setState({ lastSeek: 0 });
    render(<SkipButton />);
    expect(spies.seek).toHaveBeenCalledWith(90);
  });

  it("an episode's credits wait for post-play to be dismissed, then open it again", () => {
    const item = movie({ type: "episode", Marker: [{ id: 2, type: "credits", startTimeOffset: 60000, endTimeOffset: 90000 }] });
    usePlayerStore.setState({ open: true, firstFrame: true, item, position: 61 });
    render(<SkipButton />);
    expect(screen.queryByRole("button")).toBeNull();
    playing({ postPlayDismissed: true });
    fireEvent.click(screen.getByRole("button", { name: /Skip credits/ }));
    expect(spies.showPostPlay).toHaveBeenCalled();
    expect(spies.seek).not.toHaveBeenCalled();
  });
});

/** A press and a release, and the click the browser sends to the element that holds both. */
function click(target: Element, releasedOn: Element = target) {
  fireEvent.pointerDown(target);
  fireEvent.pointerUp(releasedOn);
  let holder: Element | null = target;
  while (holder && !holder.contains(releasedOn)) holder = holder.parentElement;
  fireEvent.click(holder!);
}

describe("player screen", () => {
  const open = () => usePlayerStore.setState({ open: true, firstFrame: true, item: movie(), duration: 600, volume: 100 });

  it("a press that starts or ends off the picture does nothing to playback or to an open panel", () => {
    vi.useFakeTimers();
    open();
    const { container } = render(<PlayerScreen />);
    const root = container.querySelector(".player")!;
    const play = screen.getByRole("button", { name: "Pause" });
    click(play, root);
    click(root, play);
    click(container.querySelector(".player-top")!, root);
    vi.advanceTimersByTime(500);
    expect(spies.togglePause).not.toHaveBeenCalled();
    click(screen.getByRole("button", { name: "Playback settings" }));
    click(play, root);
    expect(container.querySelector(".player-panel")).not.toBeNull();
    click(root);
    expect(container.querySelector(".player-panel")).toBeNull();
    vi.advanceTimersByTime(500);
    expect(spies.togglePause).not.toHaveBeenCalled();
  });

  it("post-play leaves an open panel open; minimizing closes it", () => {
    open();
    const { container } = render(<PlayerScreen />);
    fireEvent.click(screen.getByRole("button", { name: "Audio and subtitles" }));
    playing({ postPlay: true });
    expect(container.querySelector(".up-next")).not.toBeNull();
    playing({ postPlay: false });
    expect(container.querySelector(".player-panel.tracks")).not.toBeNull();
    playing({ mini: true });
    playing({ mini: false });
    expect(container.querySelector(".player-panel")).toBeNull();
  });

  it("keys are left alone while typing, under a dialog or menu, and in the mini player; the volume slider's are taken", () => {
    open();
    const { container } = render(<PlayerScreen />);
    const field = document.body.appendChild(document.createElement("input"));
    fireEvent.keyDown(field, { key: " " });
    const layer = document.body.appendChild(document.createElement("div"));
    for (const kind of ["dialog-layer", "menu-layer"]) {
      layer.className = kind;
      fireEvent.keyDown(document.body, { key: "k" });
    }
    layer.remove();
    playing({ mini: true });
    fireEvent.keyDown(document.body, { key: "k" });
    expect(spies.togglePause).not.toHaveBeenCalled();
    playing({ mini: false });
    fireEvent.keyDown(container.querySelector('input[type="range"]')!, { key: "ArrowUp" });
    fireEvent.keyDown(document.body, { key: "k" });
    expect(spies.setVolume).toHaveBeenCalledWith(105);
    expect(spies.togglePause).toHaveBeenCalledTimes(1);
    field.remove();
  });

  it("a lost release ends a drag of the seek bar without seeking", () => {
    open();
    render(<PlayerScreen />);
    const bar = screen.getByRole("slider", { name: "Seek" });
    fireEvent.pointerDown(bar, { clientX: 0 });
    expect(bar.className).toBe("timeline dragging");
    act(() => void window.dispatchEvent(new Event("pointercancel")));
    expect(bar.className).toBe("timeline");
    act(() => void window.dispatchEvent(new Event("pointerup")));
    expect(spies.seek).not.toHaveBeenCalled();
  });

  it("a drag of the seek bar cut off by an error lets the controls hide again once playback is back", () => {
    vi.useFakeTimers();
    open();
    const { container } = render(<PlayerScreen />);
    fireEvent.pointerDown(screen.getByRole("slider", { name: "Seek" }), { clientX: 0 });
    playing({ error: "Playback failed: loading failed" });
    playing({ error: "" });
    act(() => void vi.advanceTimersByTime(3000));
    expect(container.querySelector(".player.idle")).not.toBeNull();
  });

  it("the seek bar is a slider that steps with the arrow keys", () => {
    open();
    usePlayerStore.setState({ position: 75 });
    render(<PlayerScreen />);
    const bar = screen.getByRole("slider", { name: "Seek" });
    expect([bar.tabIndex, bar.getAttribute("aria-valuenow"), bar.getAttribute("aria-valuemax"), bar.getAttribute("aria-valuetext")]).toEqual([0, "75", "600", "1:15 of 10:00"]);
    fireEvent.keyDown(bar, { key: "ArrowUp" });
    fireEvent.keyDown(bar, { key: "ArrowDown", shiftKey: true });
    fireEvent.keyDown(bar, { key: "ArrowRight" });
    expect(spies.seekBy.mock.calls).toEqual([[10], [-60], [10]]);
    expect(spies.setVolume).not.toHaveBeenCalled();
  });

  it("a click toggles pause after 220 ms; a double click toggles full screen only", () => {
    vi.useFakeTimers();
    open();
    const { container } = render(<PlayerScreen />);
    const root = container.querySelector(".player")!;
    click(root);
    vi.advanceTimersByTime(219);
    expect(spies.togglePause).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(spies.togglePause).toHaveBeenCalledTimes(1);
    click(root);
    click(root);
    fireEvent.doubleClick(root);
    vi.advanceTimersByTime(500);
    expect(spies.togglePause).toHaveBeenCalledTimes(1);
    expect(spies.toggleFullscreen).toHaveBeenCalledTimes(1);
  });

  it("a click on the controls never toggles pause, and a click with a panel open only closes it", () => {
    vi.useFakeTimers();
    open();
    const { container } = render(<PlayerScreen />);
    click(container.querySelector(".player-bottom")!);
    click(screen.getByRole("button", { name: "Playback settings" }));
    expect(container.querySelector(".player-panel")).not.toBeNull();
    click(container.querySelector(".player")!);
    vi.advanceTimersByTime(500);
    expect(container.querySelector(".player-panel")).toBeNull();
    expect(spies.togglePause).not.toHaveBeenCalled();
  });

  it("the wheel changes the volume by 5, but not when it only moves sideways", () => {
    open();
    const { container } = render(<PlayerScreen />);
    const root = container.querySelector(".player")!;
    fireEvent.wheel(root, { deltaY: -1 });
    fireEvent.wheel(root, { deltaY: 3 });
    fireEvent.wheel(root, { deltaX: 5, deltaY: 0 });
    expect(spies.setVolume.mock.calls).toEqual([[105], [95]]);
  });

  it("controls hide after 3 s of stillness, but stay while paused", () => {
    vi.useFakeTimers();
    open();
    const { container } = render(<PlayerScreen />);
    act(() => void vi.advanceTimersByTime(3000));
    expect(container.querySelector(".player.idle")).not.toBeNull();
    playing({ paused: true });
    act(() => void vi.advanceTimersByTime(5000));
    expect(container.querySelector(".player.idle")).toBeNull();
  });

  it("a stopped playback offers only Close when the server ended it; texts stay text", () => {
    open();
    usePlayerStore.setState({ error: "<b>Server</b> ended it", terminated: true });
    const { container } = render(<PlayerScreen />);
    expect(screen.getByText("<b>Server</b> ended it")).toBeTruthy();
    expect(container.querySelector(".player-error b")).toBeNull();
    expect(screen.queryByRole("button", { name: /Try converting/ })).toBeNull();
    expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
  });

  it.each([
    ["a connected server", "ready", true],
    ["the offline screen, which keeps the server it lost", "offline", false],
  ])("a failed playback offers a conversion only from a server that can be reached: %s", (_, status, offered) => {
    useAccountStore.setState({ status: status as "ready", server: new ServerClient("http://127.0.0.1:1", "tok", "m1", "Den", true, true) });
    open();
    usePlayerStore.setState({ error: "Playback failed: loading failed" });
    render(<PlayerScreen />);
    expect(screen.queryByRole("button", { name: /Try converting/ }) !== null).toBe(offered);
    expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
  });
});

describe("playback panel", () => {
  it("Escape on a page returns to the menu; on the menu it closes", () => {
    usePlayerStore.setState({ open: true, item: movie(), delivery: { mode: "direct", url: "", label: "" } as never });
    const close = vi.fn();
    render(<PlaybackPanel onClose={close} />);
    fireEvent.click(screen.getByRole("button", { name: /Quality/ }));
    const labels = screen.getAllByRole("button").map((b) => b.textContent ?? "").filter((t) => /480p|720p|1080p|4K|Original/.test(t));
    expect(labels[0]).toContain("480p");
    expect(labels.at(-1)).toContain("Original");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("button", { name: /Quality/ })).toBeTruthy();
    expect(close).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(close).toHaveBeenCalled();
  });

  it("a downloaded title has no quality or version rows and no bitrate; a custom subtitle size reads Custom", () => {
    useSettingsStore.setState({ subtitleScale: 1.1 });
    usePlayerStore.setState({ open: true, item: movie(), delivery: { mode: "local", url: "", label: "" } as never });
    render(<PlaybackPanel onClose={() => {}} />);
    expect(screen.queryByRole("button", { name: /Quality/ })).toBeNull();
    expect(screen.queryByText("Bitrate")).toBeNull();
    expect(screen.getByRole("button", { name: /Subtitle size/ }).textContent).toContain("Custom");
  });
});

describe("up next", () => {
  const episode = movie({ type: "episode", title: "The Return", index: 3, parentIndex: 1 });

  it("any real input stops the countdown; Escape returns; f toggles full screen but Ctrl+f does not", () => {
    usePlayerStore.setState({ open: true, postPlay: true, item: episode, nextUp: movie({ ratingKey: "102", type: "episode", title: "Next One" }), countdown: 5, countdownTotal: 8 });
    render(<UpNextScreen />);
    fireEvent.mouseMove(window, { movementX: 0, movementY: 0 });
    expect(spies.cancelCountdown).not.toHaveBeenCalled();
    fireEvent.mouseMove(window, { movementX: 3, movementY: 0 });
    expect(spies.cancelCountdown).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    expect(spies.toggleFullscreen).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "f" });
    expect(spies.toggleFullscreen).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(spies.dismissPostPlay).toHaveBeenCalled();
    expect(screen.getByRole("button", { name: /Play next episode/ })).toBeTruthy();
  });

  it("shelves the season with the current and next episodes marked, and related shows once each", () => {
    useAccountStore.setState({ server: new ServerClient("http://127.0.0.1:1", "tok", "m1", "Den", true, true) });
    const ep = (index: number, fields: Record<string, unknown> = {}) =>
      movie({ ratingKey: `e${index}`, type: "episode", title: `Part ${index}`, index, parentIndex: 1, parentRatingKey: "s1", grandparentRatingKey: "show", duration: 1_500_000, ...fields });
    const current = ep(3);
    const show = (id: string, year: number, type = "show") => movie({ ratingKey: id, type, title: `Show ${id}`, year });
    queryClient.setQueryData(["m1", "children", "s1"], [ep(1, { viewOffset: 750_000 }), ep(2), current, ep(4), movie({ ratingKey: "x", type: "clip" })]);
    queryClient.setQueryData(["m1", "related", "show"], [{ items: [show("show", 2001), show("r1", 2010), show("m", 2011, "movie")] }, { items: [show("r1", 2010), show("r2", 2012)] }]);
    queryClient.setQueryData(["m1", "item", "e4"], ep(4));
    usePlayerStore.setState({ open: true, postPlay: true, item: current, nextUp: ep(4), episodeContext: "known", quality: "720" });
    const { container } = render(<UpNextScreen />);
    const captions = (shelf: Element) => [...shelf.querySelectorAll(".up-next-card")].map((card) => `${card.getAttribute("aria-label")}: ${card.querySelector(".up-next-card-caption")!.textContent}`);
    const [season, related] = container.querySelectorAll(".shelf");
    expect(season.textContent).toContain("Season 1");
    expect(captions(season)).toEqual(["1. Part 1: 25m", "2. Part 2: 25m", "3. Part 3: Now playing", "4. Part 4: Up next"]);
    expect(season.querySelectorAll(".up-next-card-progress").length).toBe(1);
    expect(captions(related)).toEqual(["Show r1: 2010", "Show r2: 2012"]);

    fireEvent.click(screen.getByRole("button", { name: "3. Part 3" }));
    expect(spies.dismissPostPlay).toHaveBeenCalled();
    fireEvent.keyDown(screen.getByRole("button", { name: "1. Part 1" }), { key: "Enter" });
    expect(spies.play).toHaveBeenCalledWith(expect.objectContaining({ id: "e1" }), { resume: true, quality: "720" });
    useAccountStore.setState({ server: null });
  });

  it("the last episode says so once the context is ready, and offers no play button", () => {
    usePlayerStore.setState({ open: true, postPlay: true, item: episode, nextUp: null, episodeContext: "looking" });
    render(<UpNextScreen />);
    expect(screen.getByText("Up next")).toBeTruthy();
    playing({ episodeContext: "known" });
    expect(screen.getByText("More to watch")).toBeTruthy();
    expect(screen.getByText("You’ve reached the end of this series.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Play next episode/ })).toBeNull();
  });
});
