// Every show's theme song: ten seconds of a tune made by ffmpeg on first use (Ogg Vorbis, which
// the page's audio element plays), served whole or by range at the address its metadata gives.
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { route, type Route } from "./http.ts";
import { sendFile } from "./media-playback.ts";

const run = promisify(execFile);
let made: Promise<string> | null = null;

/** The theme's address for a show's metadata. */
export const themeKey = (ratingKey: string, addedAt: number) => `/library/metadata/${ratingKey}/theme/${addedAt}`;

async function makeTheme(): Promise<string> {
  const folder = mkdtempSync(join(tmpdir(), "lumaret-fake-theme-"));
  process.once("exit", () => rmSync(folder, { recursive: true, force: true }));
  const file = join(folder, "theme.ogg");
  await run("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", "sine=frequency=523:sample_rate=44100:duration=10",
    "-c:a", "libvorbis", "-q:a", "2", file,
  ]);
  return file;
}

function theme(): Promise<string> {
  made ??= makeTheme().catch((error) => {
    made = null;
    throw error;
  });
  return made;
}

export function themeRoutes(): Route[] {
  return [route("GET", /^\/library\/metadata\/\d+\/theme\/\d+$/, async (ex) => sendFile(ex, await theme(), "audio/ogg"))];
}
