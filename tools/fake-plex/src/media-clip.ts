// The one playable clip the fake serves for every title: made by ffmpeg on first use, in a
// folder of this process that is removed when it exits. 20 s of 640 × 360 video in one solid
// colour (easy to find on a screenshot), two audio tracks (English, French), an embedded English
// subtitle, four chapters; and an external English subtitle file beside it.
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

export const CLIP_SECONDS = 20;
/** The clip's colour as the picture shows it (RGB). */
export const CLIP_COLOUR = [0xe0, 0x20, 0x80] as const;

export type Clip = { folder: string; file: string; subtitle: string };

let folder: string | null = null;
let made: Promise<Clip> | null = null;

function srt(lines: string[]): string {
  return lines.map((text, i) => `${i + 1}\n00:00:${String(i * 4 + 1).padStart(2, "0")},000 --> 00:00:${String(i * 4 + 3).padStart(2, "0")},500\n${text}\n`).join("\n");
}

async function makeClip(): Promise<Clip> {
  folder = mkdtempSync(join(tmpdir(), "lumaret-fake-media-"));
  process.once("exit", () => folder && rmSync(folder, { recursive: true, force: true }));
  const embedded = join(folder, "embedded.srt");
  const subtitle = join(folder, "external.srt");
  const chapters = join(folder, "chapters.txt");
  writeFileSync(embedded, srt(["Embedded line one", "Embedded line two", "Embedded line three"]));
  writeFileSync(subtitle, srt(["External line one", "External line two", "External line three"]));
  const quarter = (CLIP_SECONDS * 1000) / 4;
  writeFileSync(
    chapters,
    ";FFMETADATA1\n" + [0, 1, 2, 3].map((i) => `[CHAPTER]\nTIMEBASE=1/1000\nSTART=${i * quarter}\nEND=${(i + 1) * quarter}\ntitle=Part ${i + 1}\n`).join(""),
  );
  const file = join(folder, "clip.mkv");
  const colour = CLIP_COLOUR.map((c) => c.toString(16).padStart(2, "0")).join("");
  await run("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", `color=c=0x${colour}:size=640x360:rate=25:duration=${CLIP_SECONDS}`,
    "-f", "lavfi", "-i", `sine=frequency=440:sample_rate=48000:duration=${CLIP_SECONDS}`,
    "-f", "lavfi", "-i", `sine=frequency=660:sample_rate=48000:duration=${CLIP_SECONDS}`,
    "-i", embedded,
    "-i", chapters,
    "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s", "-map_metadata", "4", "-map_chapters", "4",
    "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p",
    "-c:a", "aac", "-b:a", "64k", "-c:s", "srt",
    "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fra", "-metadata:s:s:0", "language=eng",
    file,
  ]);
  return { folder, file, subtitle };
}

/** The clip, made once per process. */
export function clip(): Promise<Clip> {
  made ??= makeClip().catch((error) => {
    made = null;
    throw error;
  });
  return made;
}
