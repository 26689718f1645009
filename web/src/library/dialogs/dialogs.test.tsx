import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { parseItem } from "../../plex/items";
import { applyMatch, editQuery, matchCandidates, uploadArtwork, uploadLimitBytes, uploadTooLargeMessage } from "../../plex/library";
import type { ServerClient } from "../../plex/serverClient";
import { addTag, editOf, fieldsFor, tagFieldsFor, webImageAddress, yearInput } from "./editFields";
import { matchSubject } from "./FixMatchDialog";
import { availability, streamSummary, versionHeading } from "./mediaInfo";
import { TagEditor } from "./TagEditor";

afterEach(cleanup);

const movie = (raw: Record<string, unknown> = {}) =>
  parseItem({ ratingKey: "9", type: "movie", title: "Harbour", studio: "Old Studio", librarySectionID: 1, Genre: [{ tag: "Action" }, { tag: "Comedy" }], ...raw });
const values = (item = movie()) => Object.fromEntries(fieldsFor(item.type).map((f) => [f.key, String(item.raw[f.key] ?? "")]));
const tags = (extra: Record<string, string[]> = {}) => ({ genre: ["Action", "Comedy"], collection: [], label: [], director: [], writer: [], country: [], ...extra });

describe("what a save sends", () => {
  it("nothing when nothing changed", () => {
    expect(editOf(movie(), values(), tags(), {})).toBeNull();
  });

  it("a lock alone, without a value", () => {
    expect(editOf(movie(), values(), tags(), { studio: true })).toEqual({ fields: {}, tags: {}, locks: { studio: true } });
  });

  it("an edited field locks itself, unless its lock was turned off here", () => {
    const edited = { ...values(), studio: "New Studio" };
    expect(editOf(movie(), edited, tags(), {})!.locks).toEqual({ studio: true });
    const locked = movie({ Field: [{ name: "studio", locked: true }] });
    expect(editOf(locked, edited, tags(), { studio: false })!.locks).toEqual({ studio: false });
  });

  it.each([
    ["an addition", ["Action", "Comedy", "Drama"], { add: ["Action", "Comedy", "Drama"], remove: [] }],
    ["a removal", ["Action"], { add: ["Action"], remove: ["Comedy"] }],
    ["a new order", ["Comedy", "Action"], { add: ["Comedy", "Action"], remove: [] }],
  ])("sends the whole list for %s", (_name, genre, change) => {
    expect(editOf(movie(), values(), tags({ genre }), {})!.tags).toEqual({ genre: change });
  });

  it("a cleared field is sent empty with its lock; a tag with a comma stays one tag; the edit keeps empty values", () => {
    const edit = editOf(movie({ tagline: "Old" }), { ...values(movie({ tagline: "Old" })), tagline: "" }, tags({ genre: ["Action"] }), {})!;
    expect(edit.fields).toEqual({ tagline: "" });
    const query = editQuery(movie({ Genre: [{ tag: "Sci-Fi, Drama" }, { tag: "Action" }] }), edit.fields, { genre: { add: ["Action"], remove: ["Sci-Fi, Drama"] } }, edit.locks);
    expect(query["tagline.value"]).toBe("");
    expect(query["genre[].tag.tag-"]).toBe("Sci-Fi%2C%20Drama");
    const decoded = String(query["genre[].tag.tag-"]).split(",").map(decodeURIComponent);
    expect(decoded).toEqual(["Sci-Fi, Drama"]);
  });
});

describe("dialog rules", () => {
  it.each([
    ["season", ["title", "summary"], ["label"]],
    ["episode", ["title", "originallyAvailableAt", "summary"], ["label", "director", "writer"]],
    ["collection", ["title", "titleSort", "contentRating", "summary"], ["label"]],
  ])("a %s shows its own fields and tags", (type, fields, tagKeys) => {
    expect(fieldsFor(type).map((f) => f.key)).toEqual(fields);
    expect(tagFieldsFor(type).map((f) => f.key)).toEqual(tagKeys);
  });

  it("keeps the year to four digits and image addresses to the web", () => {
    expect(yearInput("19a99x5")).toBe("1999");
    expect(webImageAddress(" https://img.example/a.jpg ")).toBe("https://img.example/a.jpg");
    for (const bad of ["javascript:alert(1)", "file:///etc/passwd", "ftp://x/y", "not a url"]) expect(webImageAddress(bad)).toBeNull();
  });

  it("adds trimmed tags once", () => {
    expect(addTag(["Action"], "  Drama ")).toEqual(["Action", "Drama"]);
    expect(addTag(["Action"], "Action")).toEqual(["Action"]);
    expect(addTag(["Action"], "   ")).toEqual(["Action"]);
  });

  it("the tag editor adds on a comma, removes the last tag with Backspace, and every equal chip with its button", () => {
    function Host() {
      const [list, setList] = useState(["Action", "Comedy"]);
      return <TagEditor label="Genres" values={list} onChange={setList} locked={false} onLock={() => {}} />;
    }
    render(<Host />);
    const input = screen.getByLabelText("Add to Genres");
    fireEvent.change(input, { target: { value: " Drama " } });
    fireEvent.keyDown(input, { key: "," });
    expect(screen.getByRole("button", { name: "Remove Drama" })).toBeTruthy();
    fireEvent.keyDown(input, { key: "Backspace" });
    expect(screen.queryByRole("button", { name: "Remove Drama" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Remove Action" }));
    expect(screen.queryByRole("button", { name: "Remove Action" })).toBeNull();
  });

  it("names the file to match, else the title", () => {
    expect(matchSubject(movie({ Media: [{ Part: [{ file: "/data/movies/Harbour (1999).mkv" }] }] }))).toBe("Harbour (1999).mkv");
    expect(matchSubject(movie({ Media: [{ Part: [{ file: "C:\\films\\Harbour.mp4" }] }] }))).toBe("Harbour.mp4");
    expect(matchSubject(movie())).toBe("Harbour");
  });
});

describe("media info", () => {
  const stream = (fields: Record<string, unknown>) => parseItem({ ratingKey: "1", type: "movie", Media: [{ Part: [{ Stream: [fields] }] }] }).media[0].parts[0].streams[0];
  it.each([
    [{ streamType: 1, codec: "hevc", width: 3840, height: 2160, DOVIPresent: true, colorTrc: "smpte2084", bitDepth: 10 }, "HEVC · 3840×2160 · 10-bit · Dolby Vision"],
    [{ streamType: 1, codec: "hevc", colorTrc: "smpte2084" }, "HEVC · HDR10"],
    [{ streamType: 2, displayTitle: "English (AAC Stereo)", samplingRate: 48000 }, "English (AAC Stereo) · 48.0 kHz"],
    [{ streamType: 3, displayTitle: "English (SRT)", key: "/library/streams/9" }, "English (SRT) · External file"],
    [{ streamType: 3, displayTitle: "French" }, "French · Embedded"],
  ])("summarises %j", (fields, text) => {
    expect(streamSummary(stream(fields))).toBe(text);
  });

  it("a missing file reads Missing even when also not accessible; versions are numbered only when there are several", () => {
    const item = parseItem({
      ratingKey: "1",
      type: "movie",
      Media: [
        { videoResolution: "1080", container: "mkv", Part: [{ exists: false, accessible: false }] },
        { videoResolution: "4k", container: "mp4", Part: [{}] },
      ],
    });
    expect(availability(item.media[0].parts[0])).toBe("Missing");
    expect(availability(item.media[1].parts[0])).toBe("Available");
    expect(versionHeading(item.media[0], 0, 2)).toBe("Version 1 · 1080p · MKV");
    expect(versionHeading(item.media[1], 1, 1)).toBe("4K · MP4");
  });
});

describe("match and upload requests", () => {
  const client = () => ({ container: vi.fn(async (..._args: unknown[]) => ({})), send: vi.fn(async (..._args: unknown[]) => ({})) });

  it("leaves an unknown year out instead of sending 0", async () => {
    const c = client();
    await matchCandidates(c as unknown as ServerClient, "9", { title: "Harbour", year: 0 });
    await applyMatch(c as unknown as ServerClient, "9", "plex://movie/x", "Harbour", 0);
    expect(c.container.mock.calls[0][1]).toMatchObject({ title: "Harbour", year: undefined });
    expect(c.send.mock.calls[0][2]).toMatchObject({ guid: "plex://movie/x", year: undefined });
  });

  it("refuses an image above the limit before sending, and gives uploads a longer time-out", async () => {
    const c = client();
    await expect(uploadArtwork(c as unknown as ServerClient, "9", "posters", new Blob([new Uint8Array(uploadLimitBytes + 1)]))).rejects.toThrow(uploadTooLargeMessage);
    expect(c.send).not.toHaveBeenCalled();
    await uploadArtwork(c as unknown as ServerClient, "9", "posters", new Blob([new Uint8Array(10)]));
    expect(c.send.mock.calls[0][3]).toMatchObject({ timeout: 120000 });
  });
});
