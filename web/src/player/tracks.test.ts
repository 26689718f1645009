import { describe, expect, it } from "vitest";
import type { LibraryStream } from "../plex/items";
import { audioTrackOf, chooseTracks, mpvTrackOf, streamSelectionParams, subtitleTrackOf, type PlayerTrack } from "./tracks";
import { movie } from "./fixtures";

const stream = (fields: Partial<LibraryStream>): LibraryStream =>
  ({ id: "1", streamType: 2, codec: "", index: 0, language: "", languageCode: "", title: "", selected: false, default: false, forced: false, hearingImpaired: false, key: "", channels: 0, audioChannelLayout: "", ...fields }) as LibraryStream;

describe("track names", () => {
  it.each([
    [{ language: "English", title: "English Commentary", codec: "aac", channels: 2 }, "English", "AAC Stereo"],
    [{ language: "English", title: "Director's commentary", codec: "aac", channels: 2 }, "English", "Director's commentary"],
    [{ languageCode: "eng", codec: "dca", channels: 6 }, "English", "DTS 5.1"],
    [{ codec: "ac3", channels: 3 }, "Unknown", "AC3 3 ch"],
  ])("audio %j is %s / %s", (fields, label, detail) => {
    expect(audioTrackOf(stream(fields))).toMatchObject({ label, detail });
  });

  it("names subtitles and mpv's own tracks", () => {
    expect(subtitleTrackOf(stream({ streamType: 3, language: "English", forced: true, hearingImpaired: true, codec: "srt", key: "/s/1" }))).toMatchObject({
      label: "English · Forced · SDH",
      detail: "SRT · External",
      external: true,
      forced: true,
    });
    expect(mpvTrackOf({ id: 3, type: "sub", title: "Signs" })).toMatchObject({ key: "m3", label: "Subtitles · Signs", mpvId: 3 });
    expect(mpvTrackOf({ id: 2, type: "audio", lang: "fre", codec: "opus", "demux-channel-count": 8 })).toMatchObject({ label: "French", detail: "OPUS 7.1" });
  });
});

const track = (key: string, language: string, extra: Partial<PlayerTrack> & { selected?: boolean } = {}): PlayerTrack => ({
  key, mpvId: null, label: key, detail: "", language, forced: false, external: false,
  stream: stream({ selected: extra.selected ?? false }), ...extra,
});

describe("chooseTracks", () => {
  const audio = [track("a-en", "eng", { selected: true }), track("a-fr", "fre")];
  const subs = [track("s-de", "ger"), track("s-en-forced", "eng", { forced: true }), track("s-en", "eng")];
  const base = { audioLanguage: "", subtitleLanguage: "", subtitleMode: "auto" };
  it.each([
    ["the audio language wins over the server's mark", { audioLanguage: "fre" }, "a-fr", "" ],
    ["auto picks a forced subtitle in the audio's language", {}, "a-en", "s-en-forced"],
    ["always skips forced ones", { subtitleMode: "always" }, "a-en", "s-en"],
    ["always without a match takes any language", { subtitleMode: "always", subtitleLanguage: "jpn" }, "a-en", "s-de"],
    ["forced without a forced candidate is none", { subtitleMode: "forced", subtitleLanguage: "ger" }, "a-en", ""],
    ["off is none", { subtitleMode: "off" }, "a-en", ""],
  ])("%s", (_, overrides, audioKey, subKey) => {
    expect(chooseTracks(audio, subs, { ...base, ...overrides })).toEqual({ audioKey, subKey });
  });

  it("keeps keys it is given", () => {
    expect(chooseTracks(audio, subs, base, "a-fr", "")).toEqual({ audioKey: "a-fr", subKey: "" });
  });
});

describe("stream selection", () => {
  it("sends only what differs from the server's marks; no subtitle is 0", () => {
    const media = movie().media[0];
    expect(streamSelectionParams(media, "12", undefined)).toEqual({});
    expect(streamSelectionParams(media, "13", "")).toEqual({ audioStreamID: "13" });
    expect(streamSelectionParams(media, undefined, "14")).toEqual({ subtitleStreamID: "14" });
  });
});
