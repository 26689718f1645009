import { describe, expect, it } from "vitest";
import { parseItem } from "./items";

describe("reading library items", () => {
  it("reads lone objects as lists and fills what is missing", () => {
    const item = parseItem({
      ratingKey: 12,
      Genre: { tag: "Drama", id: 3 },
      Director: [{ tag: "" }, { tag: "Ada" }],
      Role: [{ tag: "Bo", filter: "actor=77" }],
      Media: {
        videoDynamicRange: "HDR",
        Part: { key: "/p", accessible: "0", Stream: [{ streamType: 2, index: "abc", displayTitle: "TrueHD Atmos 7.1" }, { streamType: 3 }] },
      },
      Chapter: [{}, {}],
    });
    expect(item.id).toBe("12");
    expect(item.genres).toEqual([{ id: "3", tag: "Drama", filter: "" }]);
    expect(item.directors.map((d) => d.tag)).toEqual(["Ada"]);
    expect(item.roles[0].id).toBe("77");
    const [media] = item.media;
    expect([media.dynamicRange, media.atmos]).toEqual(["HDR10", true]);
    expect([media.parts[0].accessible, media.parts[0].exists]).toEqual([false, true]);
    expect(media.parts[0].streams.map((s) => s.index)).toEqual([0, -1]);
    expect(item.chapters.map((c) => [c.index, c.title])).toEqual([[1, "Chapter 1"], [2, "Chapter 2"]]);
  });

  it("names Dolby Vision before HDR10 from the first video stream", () => {
    const item = parseItem({ Media: [{ Part: [{ Stream: [{ streamType: 1, colorTrc: "smpte2084", DOVIPresent: true }] }] }] });
    expect(item.media[0].dynamicRange).toBe("Dolby Vision");
  });

  it("keeps one score per source and kind, the rating list first, values 0 to 10 of known sources", () => {
    const item = parseItem({
      Rating: [{ image: "imdb://image.rating", value: 7.8, type: "audience" }, { image: "rottentomatoes://image.rating.ripe", type: "critic" }],
      audienceRatingImage: "imdb://image.rating",
      audienceRating: 6,
      ratingImage: "unknown://x",
      rating: 5,
    });
    expect(item.scores.map((s) => [s.source, s.kind, s.value])).toEqual([
      ["IMDb", "audience", 7.8],
      ["Rotten Tomatoes", "critic", 0],
    ]);
    expect(parseItem({ Rating: [{ image: "imdb://x", value: 11 }] }).scores).toEqual([]);
  });
});
