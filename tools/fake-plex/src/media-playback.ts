// What a player asks of a Media Server: the media file with range requests, external subtitles,
// seek preview images, an HLS transcode made by ffmpeg from the same clip (honouring the start
// offset and the chosen audio stream), and the playback reports, whose position becomes the
// title's viewing position. Every request is in the log; the timeline answers with a
// termination text once a test sets one.
import { execFile, type ChildProcess } from "node:child_process";
import { createReadStream, existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { route, sendEmpty, sendJson, sendText, type Exchange, type Route } from "./http.ts";
import { clip, CLIP_SECONDS } from "./media-clip.ts";
import { sendDownloadBody, type DownloadState } from "./media-downloads.ts";
import { gradientPng } from "./png.ts";

export type PlaybackState = {
  /** Answered in the timeline's MediaContainer while set. */
  terminationText: string | null;
  transcodes: Map<string, { folder: string; done: Promise<void>; child: ChildProcess | null }>;
};

export const newPlaybackState = (): PlaybackState => ({ terminationText: null, transcodes: new Map() });

/** Sends a file whole or by range; `body` writes the chosen bytes once the head is out. */
export function sendFile(ex: Exchange, path: string, type: string, body?: (start: number, end: number) => void): void {
  const size = statSync(path).size;
  const range = /^bytes=(\d*)-(\d*)$/.exec(ex.header("Range") ?? "");
  let start = 0;
  let end = size - 1;
  if (range && (range[1] || range[2])) {
    if (range[1]) {
      start = Number(range[1]);
      if (range[2]) end = Math.min(Number(range[2]), size - 1);
    } else {
      start = Math.max(0, size - Number(range[2]));
    }
    if (start >= size || start > end) {
      ex.res.writeHead(416, { "Content-Range": `bytes */${size}` });
      return void ex.res.end();
    }
    ex.res.writeHead(206, { "Content-Type": type, "Content-Length": end - start + 1, "Content-Range": `bytes ${start}-${end}/${size}`, "Accept-Ranges": "bytes" });
  } else {
    ex.res.writeHead(200, { "Content-Type": type, "Content-Length": size, "Accept-Ranges": "bytes" });
  }
  if (ex.method === "HEAD") return void ex.res.end();
  if (body) return body(start, end);
  createReadStream(path, { start, end }).pipe(ex.res);
}

const SEGMENT_SECONDS = 2;

/** Transcodes the clip from the offset into HLS segments whose timestamps start at the offset. */
function startTranscode(state: PlaybackState, folder: string, session: string, offset: number, audioIndex: number): void {
  const out = join(folder, "transcode", session.replace(/[^A-Za-z0-9-]/g, ""));
  mkdirSync(out, { recursive: true });
  const job: { folder: string; done: Promise<void>; child: ChildProcess | null } = { folder: out, done: Promise.resolve(), child: null };
  job.done = clip().then(
    (c) =>
      new Promise<void>((resolve, reject) => {
        job.child = execFile(
          "ffmpeg",
          [
            "-hide_banner", "-loglevel", "error", "-y", "-ss", String(offset), "-i", c.file,
            "-map", "0:v:0", "-map", `0:a:${audioIndex}`,
            "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-c:a", "aac", "-b:a", "64k",
            "-output_ts_offset", String(offset), "-muxdelay", "0",
            "-f", "hls", "-hls_time", String(SEGMENT_SECONDS), "-hls_playlist_type", "vod",
            "-hls_segment_filename", join(out, "seg%03d.ts"), join(out, "index.m3u8"),
          ],
          (error) => (error ? reject(error) : resolve()),
        );
      }),
  );
  job.done.catch(() => {});
  state.transcodes.set(session, job);
}

/** `keepPosition` records a report's position as the title's viewing position. */
export function playbackRoutes(
  state: PlaybackState,
  accessToken: () => string,
  downloads: DownloadState,
  keepPosition: (ratingKey: string, timeMs: number) => void,
): Route[] {
  return [
    route("GET", /^\/library\/parts\/(\d+)\/\d+\/file\.\w+$/, async (ex) => {
      const { file } = await clip();
      const download = ex.query.get("download") === "1" ? (start: number, end: number) => void sendDownloadBody(downloads, ex, file, start, end) : undefined;
      sendFile(ex, file, "video/x-matroska", download);
    }),
    route("GET", /^\/library\/streams\/(\d+)$/, async (ex) => sendFile(ex, (await clip()).subtitle, "text/srt; charset=utf-8")),
    route("GET", /^\/library\/parts\/(\d+)\/indexes\/sd\/(\d+)$/, (ex, [part, offset]) => {
      const png = gradientPng(`${part}/${offset}`, 240, 135);
      ex.res.writeHead(200, { "Content-Type": "image/png", "Content-Length": png.length });
      ex.res.end(png);
    }),
    route("PUT", /^\/library\/parts\/(\d+)$/, (ex) => {
      if (ex.query.get("allParts") !== "1") return sendText(ex, 400, "Bad Request");
      ex.mutation = true;
      sendEmpty(ex, 200);
    }),
    route("GET", /^\/:\/timeline$/, (ex) => {
      if (!ex.query.get("ratingKey") || !["buffering", "playing", "paused", "stopped"].includes(ex.query.get("state") ?? "")) {
        return sendText(ex, 400, "Bad Request");
      }
      const time = ex.query.get("time");
      if (time !== null && time !== "") keepPosition(ex.query.get("ratingKey")!, Number(time));
      sendJson(ex, 200, { MediaContainer: { size: 0, ...(state.terminationText ? { terminationText: state.terminationText } : {}) } });
    }),
    route("GET", /^\/video\/:\/transcode\/universal\/start\.m3u8$/, async (ex) => {
      const session = ex.query.get("session") ?? "";
      const offset = Math.min(Math.max(0, Number(ex.query.get("offset") ?? 0) || 0), CLIP_SECONDS - 1);
      if (!/^[A-Za-z0-9-]{8,}$/.test(session) || ex.query.get("protocol") !== "hls") return sendText(ex, 400, "Bad Request");
      // The clip's two audio streams are the library's streams …2 and …3 of every part.
      const audioIndex = (ex.query.get("audioStreamID") ?? "").endsWith("3") ? 1 : 0;
      const { folder } = await clip();
      if (!state.transcodes.has(session)) startTranscode(state, folder, session, offset, audioIndex);
      const job = state.transcodes.get(session)!;
      try {
        await job.done;
      } catch {
        return sendText(ex, 500, "Transcoder failed");
      }
      const token = encodeURIComponent(accessToken());
      const playlist = readFileSync(join(job.folder, "index.m3u8"), "utf8").replace(
        /^(seg\d+\.ts)$/gm,
        (name) => `/video/:/transcode/universal/session/${session}/${name}?X-Plex-Token=${token}`,
      );
      sendText(ex, 200, playlist, "application/vnd.apple.mpegurl");
    }),
    route("GET", /^\/video\/:\/transcode\/universal\/session\/([A-Za-z0-9-]+)\/(seg\d+\.ts)$/, (ex, [session, name]) => {
      const job = state.transcodes.get(session);
      const path = job && join(job.folder, name);
      if (!path || !existsSync(path)) return sendText(ex, 404, "Not Found");
      sendFile(ex, path, "video/mp2t");
    }),
    route("GET", /^\/video\/:\/transcode\/universal\/stop$/, (ex) => {
      const job = state.transcodes.get(ex.query.get("session") ?? "");
      job?.child?.kill();
      state.transcodes.delete(ex.query.get("session") ?? "");
      sendEmpty(ex, 200);
    }),
  ];
}
