import { afterEach, describe, expect, it } from "vitest";
import { aboutLines } from "../library/detail/AboutPanel";
import { parseItem, type LibraryItem } from "../plex/items";
import * as f from "./formatters";

const min = 60000;

describe("formatters", () => {
  it("times", () => {
    expect([90 * min, 120 * min, 29000, 0].map(f.formatRuntime)).toEqual(["1h 30m", "2h", "0m", ""]);
    expect([f.formatClock(59.9), f.formatClock(3600), f.formatClock(61, true), f.formatClock(NaN)]).toEqual([
      "0:59", "1:00:00", "0:01:01", "0:00",
    ]);
    expect(f.timeLeft({ duration: 100 * min, viewOffset: 100 * min - 20000 })).toBe("Almost done");
    expect(f.timeLeft({ duration: 90 * min, viewOffset: 30 * min })).toBe("1h 0m left");
    expect(f.timeLeft({ duration: 90 * min })).toBe("");
    expect(f.progressOf({ duration: 100, viewOffset: 150 })).toBe(1);
  });

  it("watched state", () => {
    expect(f.isWatched({ type: "movie", viewCount: 1, viewOffset: 50, duration: 100 }, 90)).toBe(false);
    expect(f.isWatched({ type: "movie", viewCount: 1 })).toBe(true);
    expect(f.isWatched({ type: "season", leafCount: 10, viewedLeafCount: 10 })).toBe(true);
    expect(f.isWatched({ type: "season", leafCount: 0, viewedLeafCount: 0 })).toBe(false);
    expect(f.episodesLeft({ leafCount: 3, viewedLeafCount: 5 })).toBe(0);
  });

  it("labels and artwork", () => {
    const episode = { type: "episode", parentIndex: 2, index: 5, title: "Pilot", grandparentTitle: "Show", grandparentThumb: "", parentThumb: "/p", thumb: "/t", art: "/a" };
    expect([f.episodeLabel(episode), f.episodeLabel(episode, true), f.displayTitle(episode)]).toEqual([
      "S2 · E5", "Season 2 · Episode 5", "Show",
    ]);
    expect(f.artworkPick(episode, "poster")).toBe("/p");
    expect(f.artworkPick({ type: "movie", grandparentArt: "/g", thumb: "/t" }, "backdrop")).toBe("/g");
    expect([f.extraLabel({ subtype: "trailer" }), f.extraLabel({ type: "clip", subtype: "x" }), f.extraLabel({ type: "movie" })]).toEqual([
      "Trailer", "Extra", "",
    ]);
  });

  it("media", () => {
    expect(["1080", "4k", "576"].map((r) => f.resolutionLabel({ videoResolution: r }))).toEqual(["1080p", "4K", "576p"]);
    expect(f.resolutionLabel({ videoResolution: "", height: 2160 })).toBe("4K");
    expect(f.formatBadges({ media: [{ videoResolution: "4k", dynamicRange: "Dolby Vision", audioChannels: 8, atmos: false }] })).toEqual([
      "4K", "DOLBY VISION", "7.1",
    ]);
    expect(f.formatBadges({ media: [{ videoResolution: "720", dynamicRange: "HDR10", atmos: true }] })).toEqual(["720P", "HDR", "ATMOS"]);
    expect(f.mediaSummary({ videoCodec: "hevc", audioCodec: "eac3", audioChannels: 6, bitrate: 12400 })).toBe("HEVC  ·  EAC3 5.1  ·  12 Mbps");
    expect([f.channelLabel(3), f.channelLabel(0)]).toEqual(["3 ch", ""]);
  });

  it("sizes, rates and dates", () => {
    expect([1.5e9, 999999, 2.5e12, 0].map(f.formatBytes)).toEqual(["1.5 GB", "1000 KB", "2.50 TB", ""]);
    expect([12500, 4200, 800].map(f.formatBitrate)).toEqual(["13 Mbps", "4.2 Mbps", "800 kbps"]);
    const now = 2_000_000_000_000;
    expect([30, 150, 7300, 86400].map((age) => f.formatRelative(now / 1000 - age, now))).toEqual([
      "just now", "2 min ago", "2 hr ago", "1 days ago",
    ]);
    expect(f.formatDate("not a date")).toBe("");
    expect(f.washColors({ topLeft: "000000", topRight: "ff8000", bottomRight: "000000", bottomLeft: "000000" }, 0.5)?.topRight).toBe(
      "rgba(255, 128, 0, 0.475)",
    );
  });
});

describe("dates across time zones", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  // Pago Pago is 11 hours behind UTC, Kiritimati 14 ahead.
  it.each([
    ["Pacific/Pago_Pago", "May 2, 2019"],
    ["Pacific/Kiritimati", "May 3, 2019"],
  ])("in %s a server's bare date is that day, a moment is the user's own day", (tz, moment) => {
    process.env.TZ = tz;
    expect(["2019-05-03", "2019-12-31", "2020-02-29"].map((text) => f.formatDate(text))).toEqual(["May 3, 2019", "Dec 31, 2019", "Feb 29, 2020"]);
    expect(f.formatDate(Date.UTC(2019, 4, 3, 3) / 1000)).toBe(moment);
    expect(["2019-02-31", "2019-13-01"].map((text) => f.formatDate(text))).toEqual(["", ""]);
  });

  it.each(["Pacific/Pago_Pago", "Pacific/Kiritimati"])("in %s a date the server left out shows nothing, not a day of 1970", (tz) => {
    process.env.TZ = tz;
    expect([0, undefined, null, ""].map((value) => f.formatDate(value))).toEqual(["", "", "", ""]);
    const added = (item: LibraryItem) => aboutLines(item).find(([label]) => label === "Added");
    expect(added(parseItem({ ratingKey: "1", type: "movie" }))).toBeUndefined();
    expect(added(parseItem({ ratingKey: "1", type: "movie", addedAt: 1556852400 }))?.[1]).toMatch(/^May [23], 2019$/);
  });
});
