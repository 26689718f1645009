import { describe, expect, it } from "vitest";
import { ServerClient } from "../plex/serverClient";
import { directPlayUrl, loadOptions, profileExtra, startOffsetMs, transcodeUrl } from "./delivery";
import { movie } from "./fixtures";

const server = new ServerClient("http://10.0.0.5:32400", "tok", "m1", "Home", true, true);
const part = (id: number, key: string) => ({ id, key, duration: 1000, Stream: [] });

describe("direct play", () => {
  it("signs one part; several parts become one EDL list counted in UTF-8 bytes", () => {
    const one = movie().media[0];
    expect(directPlayUrl(server, one)).toMatch(
      /^http:\/\/10\.0\.0\.5:32400\/library\/parts\/501\/1700000000\/file\.mkv\?X-Plex-Product=Lumaret&X-Plex-Version=[^&]+&X-Plex-Client-Identifier=[^&]+&X-Plex-Platform=[^&]+&X-Plex-Device=[^&]+&X-Plex-Device-Name=[^&]+&X-Plex-Token=tok$/,
    );
    const three = movie({ Media: [{ Part: [part(1, "/p/1/a.mkv"), part(2, "/p/2/é.mkv"), part(3, "/p/3/c.mkv")] }] }).media[0];
    const edl = directPlayUrl(server, three);
    const entries = edl.slice("edl://".length).split(";");
    expect(entries).toHaveLength(3);
    for (const entry of entries) {
      const [, length, url] = /^%(\d+)%(.*)$/.exec(entry)!;
      expect(Number(length)).toBe(new TextEncoder().encode(url).length);
    }
    // "é" in a path is percent-encoded by the URL, so bytes and characters agree; a raw one would not.
    expect(edl).toContain("/p/2/%C3%A9.mkv");
  });

  it("never sends the token to another host named by a part key", () => {
    const foreign = movie({ Media: [{ Part: [part(1, "http://evil.example/file.mkv")] }] }).media[0];
    expect(directPlayUrl(server, foreign)).not.toContain("tok");
  });
});

describe("transcode", () => {
  it("puts the parameters in order, the offset with one decimal, and leaves out an empty subtitle", () => {
    const url = new URL(
      transcodeUrl(server, { item: movie(), mediaIndex: 0, quality: "1080", offsetMs: 754260, session: "s-1", local: false, audioStreamId: "12", subtitleStreamId: "" }),
    );
    const keys = [...url.searchParams.keys()];
    expect(keys.slice(6)).toEqual([
      "path", "mediaIndex", "partIndex", "audioStreamID", "protocol", "session", "offset", "fastSeek", "directPlay",
      "directStream", "directStreamAudio", "copyts", "hasMDE", "mediaBufferSize", "location", "videoQuality",
      "maxVideoBitrate", "videoResolution", "subtitles", "subtitleSize", "audioBoost", "autoAdjustQuality",
      "X-Plex-Session-Identifier", "X-Plex-Client-Profile-Extra", "X-Plex-Token",
    ]);
    expect(url.searchParams.get("offset")).toBe("754.3");
    expect(url.searchParams.get("location")).toBe("wan");
    expect(url.searchParams.get("maxVideoBitrate")).toBe("20000");
    expect(url.searchParams.get("videoResolution")).toBe("1920x1080");
    expect(url.searchParams.get("X-Plex-Client-Profile-Extra")).toBe(profileExtra);
    expect(url.searchParams.get("path")).toBe("/library/metadata/101");
  });
});

describe("start offset and load options", () => {
  it.each([
    [{ offsetMs: 0 }, 60000, 0],
    [{ resume: false }, 60000, 0],
    [{}, 60000, 60000],
    [{}, 0.97 * 6000000, 0],
    [{ offsetMs: 5000, resume: false }, 60000, 5000],
  ])("%j with a viewing position of %d starts at %d", (options, viewOffset, expected) => {
    expect(startOffsetMs(movie({ viewOffset }), options)).toBe(expected);
  });

  it("a transcode carries its offset in the URL, others in the start option", () => {
    expect(loadOptions("transcode", 9000)).toBe("rebase-start-time=no,start=none");
    expect(loadOptions("direct", 754260)).toBe("rebase-start-time=yes,start=754.26");
    expect(loadOptions("local", 0)).toBe("rebase-start-time=yes,start=none");
  });
});
