import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { describe, test } from "node:test";
import { control, json, serverToken, uri, useFake } from "./helpers.ts";

const run = promisify(execFile);
const fake = useFake({ library: { seed: 3, movies: 5, shows: 1 } });
const base = () => uri(fake(), "home.local");
const token = () => serverToken(fake(), "home");
const get = (path: string, init: RequestInit = {}) =>
  fetch(`${base()}${path}`, { ...init, headers: { "X-Plex-Token": token(), Accept: "application/json", ...(init.headers ?? {}) } });

async function firstMovie() {
  const { body } = await json(`${base()}/library/sections/1/all`, { headers: { "X-Plex-Token": token(), Accept: "application/json" } });
  const id = body.MediaContainer.Metadata[0].ratingKey;
  const detail = await json(`${base()}/library/metadata/${id}`, { headers: { "X-Plex-Token": token(), Accept: "application/json" } });
  return detail.body.MediaContainer.Metadata[0];
}

async function probe(path: string): Promise<{ streams: { codec_type: string; tags?: Record<string, string> }[]; chapters: unknown[] }> {
  const { stdout } = await run("ffprobe", ["-v", "error", "-show_streams", "-show_chapters", "-of", "json", path]);
  return JSON.parse(stdout);
}

describe("playable media", () => {
  test("the part's file is the clip, served whole and by range; the stream list matches it", async () => {
    const movie = await firstMovie();
    const part = movie.Media[0].Part[0];
    const whole = await get(part.key);
    assert.equal(whole.status, 200);
    const bytes = Buffer.from(await whole.arrayBuffer());
    const ranged = await get(part.key, { headers: { Range: "bytes=100-199" } });
    assert.equal(ranged.status, 206);
    assert.equal(ranged.headers.get("content-range"), `bytes 100-199/${bytes.length}`);
    assert.deepEqual(Buffer.from(await ranged.arrayBuffer()), bytes.subarray(100, 200));
    assert.equal((await get(part.key, { headers: { Range: `bytes=${bytes.length}-` } })).status, 416);
    assert.equal((await fetch(`${base()}${part.key}`)).status, 401, "media needs the token too");

    const file = join(mkdtempSync(join(tmpdir(), "probe-")), "clip.mkv");
    writeFileSync(file, bytes);
    const info = await probe(file);
    assert.deepEqual(info.streams.map((s) => [s.codec_type, s.tags?.language ?? ""]), [["video", ""], ["audio", "eng"], ["audio", "fra"], ["subtitle", "eng"]]);
    assert.equal(info.chapters.length, 4);
    const indexed = part.Stream.filter((s: any) => s.index !== undefined).map((s: any) => [s.streamType, s.index]);
    assert.deepEqual(indexed, [[1, 0], [2, 1], [2, 2], [3, 3]], "the metadata's container indexes are the clip's");

    const external = part.Stream.find((s: any) => s.key);
    const srt = await get(external.key);
    assert.match(await srt.text(), /External line one/);
    assert.equal((await get(`/library/parts/${part.id}/indexes/sd/5000`)).headers.get("content-type"), "image/png");
  });

  test("a show's theme is a tune at the address its metadata gives", async () => {
    const { body } = await json(`${base()}/library/sections/2/all`, { headers: { "X-Plex-Token": token(), Accept: "application/json" } });
    const show = body.MediaContainer.Metadata[0];
    assert.match(show.theme, new RegExp(`^/library/metadata/${show.ratingKey}/theme/\\d+$`));
    const answer = await get(show.theme, { headers: { Range: "bytes=0-" } });
    assert.equal(answer.status, 206);
    assert.equal(answer.headers.get("content-type"), "audio/ogg");
    const file = join(mkdtempSync(join(tmpdir(), "probe-")), "theme.ogg");
    writeFileSync(file, Buffer.from(await answer.arrayBuffer()));
    assert.deepEqual((await probe(file)).streams.map((s) => s.codec_type), ["audio"]);
  });

  test("an episode's intro and credits markers lie inside the clip it plays, the credits at its end", async () => {
    const body = async (path: string): Promise<any> => (await get(path)).json();
    const show = (await body("/library/sections/2/all")).MediaContainer.Metadata[0];
    const episode = (await body(`/library/metadata/${show.ratingKey}/allLeaves`)).MediaContainer.Metadata[0];
    const detail = (await body(`/library/metadata/${episode.ratingKey}?includeMarkers=1`)).MediaContainer.Metadata[0];
    const file = join(mkdtempSync(join(tmpdir(), "probe-")), "clip.mkv");
    writeFileSync(file, Buffer.from(await (await get(detail.Media[0].Part[0].key)).arrayBuffer()));
    const { stdout } = await run("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file]);
    const clipMs = Math.round(Number(stdout) * 1000);
    const markers = detail.Marker.map((m: any) => [m.type, m.startTimeOffset, m.endTimeOffset]);
    assert.deepEqual(markers.map(([type]: [string]) => type), ["intro", "credits"]);
    for (const [type, start, end] of markers) assert.ok(start >= 0 && start < end && end <= clipMs + 100, `${type} ${start}..${end} in ${clipMs} ms`);
    assert.ok(Math.abs(markers[1][2] - clipMs) <= 100, "the credits run to the clip's end");
  });

  test("the HLS transcode starts at the offset with the chosen audio, and stops", async () => {
    const session = "0b7e3c1a-session";
    const playlist = await get(`/video/:/transcode/universal/start.m3u8?protocol=hls&session=${session}&offset=8.0&audioStreamID=13`);
    assert.equal(playlist.status, 200);
    const text = await playlist.text();
    const segments = text.split("\n").filter((line) => line.startsWith("/video/"));
    assert.ok(segments.length >= 5 && segments.length <= 7, text);
    const first = await fetch(`${base()}${segments[0]}`);
    assert.equal(first.status, 200);
    const file = join(mkdtempSync(join(tmpdir(), "probe-")), "seg.ts");
    writeFileSync(file, Buffer.from(await first.arrayBuffer()));
    const { stdout } = await run("ffprobe", ["-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0", file]);
    assert.ok(Math.abs(Number(stdout.trim()) - 8) < 0.5, `the first segment starts at ${stdout.trim()}`);
    assert.equal((await get(`/video/:/transcode/universal/stop?session=${session}`)).status, 200);
    assert.equal((await fetch(`${base()}${segments[0]}`)).status, 404);
  });

  test("reports are answered, logged, and carry a termination text on demand", async () => {
    const movie = await firstMovie();
    const timeline = (state: string) => json(`${base()}/:/timeline?ratingKey=${movie.ratingKey}&state=${state}&time=0`, { headers: { "X-Plex-Token": token(), Accept: "application/json" } });
    assert.deepEqual((await timeline("playing")).body, { MediaContainer: { size: 0 } });
    assert.equal((await timeline("dancing")).status, 400);
    await control(fake(), "/termination", { text: "The server owner ended this stream." });
    assert.equal((await timeline("playing")).body.MediaContainer.terminationText, "The server owner ended this stream.");
    await control(fake(), "/termination", { text: null });
    assert.equal((await timeline("paused")).body.MediaContainer.terminationText, undefined);
    const put = await get(`/library/parts/${movie.Media[0].Part[0].id}?allParts=1&audioStreamID=3`, { method: "PUT" });
    assert.equal(put.status, 200);
    const log = await control(fake(), "/log?path=/:/timeline");
    assert.deepEqual(log.body.entries.map((e: any) => e.query.find(([k]: string[]) => k === "state")[1]), ["playing", "dancing", "playing", "paused"]);
    const writes = await control(fake(), "/log?mutation=1&method=PUT");
    assert.equal(writes.body.entries.at(-1).path, `/library/parts/${movie.Media[0].Part[0].id}`);
  });

  test("a report's position becomes the title's viewing position; the scrobble its watched state", async () => {
    const movie = await firstMovie();
    const send = (path: string) => json(`${base()}${path}`, { headers: { "X-Plex-Token": token(), Accept: "application/json" } });
    const report = (time: number) => send(`/:/timeline?ratingKey=${movie.ratingKey}&key=${movie.key}&state=stopped&time=${time}&duration=${movie.duration}`);
    const now = async () => (await send(`/library/metadata/${movie.ratingKey}`)).body.MediaContainer.Metadata[0];
    const continuing = async () => (await send("/hubs/continueWatching/items")).body.MediaContainer.Metadata?.map((m: any) => m.ratingKey) ?? [];

    await report(754000);
    const partial = await now();
    assert.equal(partial.viewOffset, 754000);
    assert.ok(partial.lastViewedAt >= Math.floor(Date.now() / 1000) - 5);
    assert.ok((await continuing()).includes(movie.ratingKey), "a partly watched title continues");

    await send(`/:/scrobble?key=${movie.ratingKey}&identifier=com.plexapp.plugins.library`);
    const watched = await now();
    assert.equal(watched.viewOffset, undefined);
    assert.ok(watched.viewCount >= 1);
    await report(Math.ceil(movie.duration * 0.95));
    assert.equal((await now()).viewOffset, undefined, "a report past 90 % keeps no position");
  });
});
