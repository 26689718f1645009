import { describe, expect, it, vi } from "vitest";
import { initialPlayerFields, type PlayerState } from "../playerStore";
import { movie } from "../fixtures";
import { nextLayers, showingIndex } from "../../library/Backdrop";
import { playerKeyCommand, nextSubtitleKey } from "./keyTable";
import { nextTier } from "./usePlayerKeys";
import { bufferedPercent, chapterTicks, chapterTitleAt, markerSpans, pointerAt, previewCentre } from "./seekGeometry";
import { currentMarker, skipModeFor } from "./skipRules";
import { relatedShows, videoRectFor } from "./UpNextScreen";
import { stepDelay, formatDelay } from "./PanelParts";

function fakePlayer(fields: Partial<PlayerState> = {}) {
  const spies = {
    togglePause: vi.fn(), seekBy: vi.fn(), seek: vi.fn(), setVolume: vi.fn(), toggleMute: vi.fn(), toggleFullscreen: vi.fn(async () => {}),
    playNext: vi.fn(async () => {}), playPrevious: vi.fn(async () => {}), selectSubtitle: vi.fn(async () => {}), minimize: vi.fn(async () => {}),
  };
  return { ...initialPlayerFields, ...spies, ...fields } as unknown as PlayerState & typeof spies;
}

function press(key: string, player: PlayerState, options: { shift?: boolean; seekStep?: number; fullscreen?: () => Promise<boolean> } = {}) {
  return playerKeyCommand(
    { key, shiftKey: !!options.shift },
    { player, seekStep: options.seekStep ?? 10, isFullscreen: options.fullscreen ?? (async () => false), nextUpscalingTier: vi.fn(), toggleEnhanceBypass: vi.fn() },
  );
}

describe("player keys", () => {
  it.each([
    ["ArrowLeft", false, 15, -15],
    ["ArrowLeft", true, 15, -60],
    ["ArrowRight", false, 5, 5],
    ["j", false, 30, -10],
    ["J", true, 30, -60],
    ["l", false, 30, 10],
    ["L", true, 30, 60],
  ])("%s (shift %s, step %s) seeks by %s", (key, shift, seekStep, by) => {
    const player = fakePlayer();
    press(key, player, { shift, seekStep })!.run();
    expect(player.seekBy).toHaveBeenCalledWith(by);
  });

  it("flashes what the pause key does, from the state before the key", () => {
    expect(press(" ", fakePlayer({ paused: true }))!.flash).toBe("play");
    expect(press("k", fakePlayer({ paused: false }))!.flash).toBe("pause");
  });

  it("leaves keys to the page that the player does not take", () => {
    const player = fakePlayer({ duration: 0 });
    for (const key of ["n", "p", "x", "Tab", "5"]) expect(press(key, player)).toBeNull();
    expect(press("N", player, { shift: true })).toBeNull();
  });

  it("digits seek to tenths of the title, 0 to its start", () => {
    const player = fakePlayer({ duration: 200 });
    press("0", player)!.run();
    press("9", player)!.run();
    expect(player.seek.mock.calls).toEqual([[0], [180]]);
  });

  it("Escape leaves full screen first, else minimizes; an unanswered question counts as windowed", async () => {
    const player = fakePlayer();
    press("Escape", player, { fullscreen: async () => true })!.run();
    press("Escape", player, { fullscreen: async () => Promise.reject(new Error("gone")) })!.run();
    await new Promise((r) => setTimeout(r));
    expect(player.toggleFullscreen).toHaveBeenCalledTimes(1);
    expect(player.minimize).toHaveBeenCalledTimes(1);
  });

  it("c cycles through every subtitle and then off", () => {
    const tracks = [{ key: "a" }, { key: "b" }];
    expect(["", "a", "b"].map((current) => nextSubtitleKey(tracks, current))).toEqual(["a", "b", ""]);
    expect(nextSubtitleKey([], "")).toBe("");
  });

  it("u cycles the tiers this computer can run", () => {
    const withoutRtx = (tier: string) => tier !== "quality";
    expect(["off", "performance", "balanced", "quality"].map((t) => nextTier(t, withoutRtx))).toEqual(["performance", "balanced", "off", "off"]);
  });
});

describe("seek bar geometry", () => {
  it("clamps the time to the bar but keeps the pointer's own offset", () => {
    expect(pointerAt(-50, 100, 400, 600)).toEqual({ x: -150, t: 0 });
    expect(pointerAt(700, 100, 400, 600)).toEqual({ x: 600, t: 600 });
    expect(pointerAt(300, 100, 400, 600)).toEqual({ x: 200, t: 300 });
  });

  it("draws the buffered span at least up to the playing position", () => {
    expect(bufferedPercent(10, 50, 100)).toBe(50);
    expect(bufferedPercent(80, 50, 100)).toBe(80);
    expect(bufferedPercent(10, 50, 0)).toBe(0);
  });

  it("draws intro and credits markers only, and a tick for every chapter but the first", () => {
    const markers = [
      { type: "intro", start: 60000, end: 90000 },
      { type: "commercial", start: 100000, end: 120000 },
      { type: "credits", start: 540000, end: 600000 },
    ];
    expect(markerSpans(markers, 600)).toEqual([
      { type: "intro", left: 10, width: 5 },
      { type: "credits", left: 90, width: 10 },
    ]);
    expect(chapterTicks([{ title: "A", time: 0 }, { title: "B", time: 300 }], 600)).toEqual([50]);
    expect(chapterTicks([{ title: "A", time: 0 }], 0)).toEqual([]);
  });

  it("keeps the preview inside the bar and names chapters only when there are two", () => {
    expect([0, 300, 990].map((x) => previewCentre(x, 1000))).toEqual([110, 300, 890]);
    expect(chapterTitleAt([{ title: "Only", time: 0 }], 10)).toBe("");
    expect(chapterTitleAt([{ title: "One", time: 0 }, { title: "Two", time: 100 }], 150)).toBe("Two");
  });
});

describe("skip markers", () => {
  const intro = { id: "1", type: "intro", start: 60000, end: 90000, final: false };
  it("holds a marker from its start up to, not including, its last second", () => {
    expect([59.9, 60, 88.9, 89].map((s) => currentMarker([intro], s)?.type ?? null)).toEqual([null, "intro", "intro", null]);
  });
  it("episode credits always offer a button; a movie's follow the credits setting", () => {
    const credits = { ...intro, type: "credits" };
    const settings = { skipIntro: "auto", skipCredits: "off" };
    expect(skipModeFor(movie({ type: "episode" }), credits, settings)).toBe("button");
    expect(skipModeFor(movie(), credits, settings)).toBe("off");
    expect(skipModeFor(movie(), intro, settings)).toBe("auto");
  });
});

describe("panels and up next", () => {
  it("delay steps in tenths without drift", () => {
    expect(formatDelay(stepDelay(0, -0.1))).toBe("-0.1s");
    expect(formatDelay(stepDelay(stepDelay(0, 0.1), 0.1))).toBe("+0.2s");
    expect(formatDelay(0)).toBe("0.0s");
  });
  it("lists related shows once, never the current show", () => {
    const show = (id: string, type = "show") => movie({ ratingKey: id, type });
    const hubs = [{ items: [show("7"), show("8"), show("9", "movie")] }, { items: [show("8"), show("10")] }] as never;
    expect(relatedShows(hubs, "7").map((s) => s.id)).toEqual(["8", "10"]);
  });
  it("places the video one physical pixel outside the frame", () => {
    expect(videoRectFor({ x: 10, y: 20, width: 320, height: 180 }, 2)).toEqual({ x: 19, y: 39, width: 642, height: 362 });
  });
});

describe("backdrop layers", () => {
  const wash = (c: string) => ({ topLeft: c, topRight: c, bottomRight: c, bottomLeft: c });
  it("keeps the older art until the newer has loaded, and recolours without a new layer", () => {
    let layers = nextLayers([], "a.jpg", null, 1);
    layers = [{ ...layers[0], ready: true }];
    layers = nextLayers(layers, "b.jpg", null, 2);
    layers = nextLayers(layers, "c.jpg", null, 3);
    expect(layers.map((l) => l.src)).toEqual(["a.jpg", "c.jpg"]);
    expect(showingIndex(layers)).toBe(0);
    const recoloured = nextLayers(layers, "c.jpg", wash("112233"), 4);
    expect(recoloured.map((l) => l.key)).toEqual([1, 3]);
    expect(recoloured[1].wash).toEqual(wash("112233"));
  });
  it("an item with a wash and no art is ready at once", () => {
    const layers = nextLayers([{ key: 1, src: "a.jpg", wash: null, ready: true }], "", wash("445566"), 2);
    expect(layers.map((l) => l.ready)).toEqual([true, true]);
    expect(showingIndex(layers)).toBe(1);
  });
});
