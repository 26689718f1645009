// Downloads in the real program against the fake server: a movie started from its screen, its
// ring and the navigation badge moving, pause and resume; a quit in the middle and a restart
// that resumes by itself and ends byte-identical to the server's file; a season; the downloads
// screen with storage, groups and artwork; a removal with its files, also after the download
// folder changed in an earlier run; a film of the user's at a download's path, before its start
// and after its failure, left as it was, its row saying why it cannot go on;
// a folder list whose save failed, kept when a signal ends the program; and, with the server gone,
// the downloaded title playing from disk and keeping its viewing state in its record.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { FakePlexProcess, headerOf } from "../support/fake-plex.ts";
import { connectToFake, eventually, FIRST_SCREEN_SECONDS, freshHome, processEnd, launch, type Session } from "./desktop.ts";

type Movie = { id: string; title: string; partKey: string; size: number };
type DownloadRecord = { id: string; filePath: string; status: string; received: number; total: number; error: string | null; meta: any };

const home = freshHome();
let fake: FakePlexProcess;
let app: Session;
let recordFile: string;
let downloadDir: string;
/** The movie downloaded with a pause, the one cut short by a quit, the one whose artwork a quit cut, and the one the user already keeps. */
let movie: Movie;
let cutMovie: Movie;
let artCutMovie: Movie & { thumb: string };
let keptMovie: Movie & { folder: string; fileName: string };
let season: { title: string; show: string; episodes: number };

const server = () => fake.server("home");
const plexGet = async (path: string) => {
  const res = await fetch(`${fake.uri("home.local")}${path}`, { headers: { "X-Plex-Token": server().accessToken, Accept: "application/json" } });
  return (await res.json()) as any;
};

/** Ends the program as the user does, by closing its window, and waits until it is gone. */
async function quit(): Promise<void> {
  const pid = app.pid();
  await app.invoke("plugin:window|close").catch(() => undefined);
  await processEnd(pid);
  await app.close();
}

const records = async () => (await app.value("download_list")) as DownloadRecord[];
const recordOf = async (id: string) => (await records()).find((r) => r.id === id);
const savedRecord = (id: string) => (JSON.parse(readFileSync(recordFile, "utf8")) as DownloadRecord[]).find((r) => r.id === id);
const recordIdOf = (title: Movie) => `${server().machineIdentifier}-${title.id}`;
const movieRecordId = () => recordIdOf(movie);
const servedFile = async (title: Movie) =>
  Buffer.from(await (await fetch(`${fake.uri("home.local")}${title.partKey}?X-Plex-Token=${server().accessToken}`)).arrayBuffer());

/** The WebDriver id of the first element matching `css` (and `text`, when given) on screen. */
async function element(css: string, text?: RegExp, seconds = 60): Promise<string> {
  return eventually(`${css}${text ? ` ${text}` : ""} on screen`, async () => {
    const found = (await app.command("POST", "/elements", { using: "css selector", value: css })) as Record<string, string>[];
    for (const entry of found) {
      const id = Object.values(entry)[0];
      if (!text || text.test((await app.command("GET", `/element/${id}/text`)) as string)) return id;
    }
    return undefined;
  }, seconds);
}

/** Clicks it as the user does, once nothing covers it any more. */
async function click(css: string, text?: RegExp): Promise<void> {
  await eventually(`a click on ${css}${text ? ` ${text}` : ""}`, async () => {
    await app.command("POST", `/element/${await element(css, text, 5)}/click`, {});
    return true;
  });
}

const attribute = (css: string, name: string) =>
  app.execute<string>(`return document.querySelector(arguments[0])?.getAttribute(arguments[1]) ?? ""`, css, name);
const badge = () => app.execute<string>(`return document.querySelector('nav[aria-label="Main navigation"] .badge')?.textContent ?? ""`);
const ring = () => attribute(".detail-actions .download-ring", "aria-label");
const exact = (text: string) => new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`);
const openTab = (name: string) => click('nav[aria-label="Main navigation"] .tab', new RegExp(`^${name}`));

async function openMovie(title = movie): Promise<void> {
  await openTab("Movies");
  await click(".section-tab", /^Library$/);
  await click(`.library-grid .card[aria-label="${title.title}"]`);
  await element(".detail-actions");
}

/** Starts the program and waits until it is connected to the fake (its main navigation is up). */
async function start(): Promise<void> {
  app = await launch({ env: home.env });
  await element('nav[aria-label="Main navigation"]', undefined, FIRST_SCREEN_SECONDS);
}

before(async () => {
  fake = await FakePlexProcess.start(["--seed", "7", "--movies", "4", "--shows", "2", "--seasons", "2", "--episodes", "3"]);
  const sections = (await plexGet("/library/sections")).MediaContainer.Directory;
  const movies = sections.find((d: any) => d.type === "movie").key;
  const describe = async (entry: any): Promise<Movie> => {
    const partKey = (await plexGet(`/library/metadata/${entry.ratingKey}`)).MediaContainer.Metadata[0].Media[0].Part[0].key;
    const file = await fetch(`${fake.uri("home.local")}${partKey}`, { method: "HEAD", headers: { "X-Plex-Token": server().accessToken } });
    return { id: entry.ratingKey, title: entry.title, partKey, size: Number(file.headers.get("content-length")) };
  };
  const list = (await plexGet(`/library/sections/${movies}/all`)).MediaContainer.Metadata;
  [movie, cutMovie] = [await describe(list[0]), await describe(list[1])];
  artCutMovie = { ...(await describe(list[3])), thumb: list[3].thumb };
  assert.ok(artCutMovie.thumb && list[3].art, "the fourth movie has a poster and a background");
  // Where the page puts it: "Title (Year)" and the server's own file name.
  const kept = (await plexGet(`/library/metadata/${list[2].ratingKey}`)).MediaContainer.Metadata[0];
  const serverFile = String(kept.Media[0].Part[0].file);
  assert.match(`${kept.title}${serverFile}`, /^[^<>:"\\|?*]+$/, "names the page keeps as they are");
  keptMovie = { ...(await describe(list[2])), folder: `${kept.title} (${kept.year})`, fileName: serverFile.split("/").pop()! };

  // A show with more than one season, so its screen lists them.
  const shows = sections.find((d: any) => d.type === "show").key;
  for (const show of (await plexGet(`/library/sections/${shows}/all`)).MediaContainer.Metadata) {
    const seasons = (await plexGet(`/library/metadata/${show.ratingKey}/children`)).MediaContainer.Metadata;
    if (seasons.length < 2) continue;
    // The season's button queues the unwatched episodes, or all of them when none is left.
    const leaves: any[] = (await plexGet(`/library/metadata/${seasons[0].ratingKey}/allLeaves`)).MediaContainer.Metadata;
    const unwatched = leaves.filter((e) => !(e.viewCount > 0)).length;
    season = { title: seasons[0].title, show: show.title, episodes: unwatched || leaves.length };
    break;
  }
  assert.ok(season, "the fake's library has a show with two seasons");

  app = await launch({ env: home.env });
  const info = (await app.value("app_info")) as { dataDir: string; defaultDownloadDir: string };
  recordFile = join(info.dataDir, "downloads.json");
  downloadDir = info.defaultDownloadDir;
  await connectToFake(app, fake);
  await element('nav[aria-label="Main navigation"]', undefined, FIRST_SCREEN_SECONDS);
});

after(async () => {
  if (app) await app.close().catch(() => {});
  await fake?.stop();
  await home.dispose();
});

test("a movie downloads from its screen, pauses, and resumes from its partial file to a byte-identical file", async () => {
  // Ten seconds for the whole file, held at half of it: time to see the ring move, then a fixed
  // point to pause at.
  const half = Math.floor(movie.size / 2);
  await fake.control("/downloads", { bytesPerSecond: Math.ceil(movie.size / 10), stallAt: half, times: 1 });
  await openMovie();
  await click('.detail-actions button[aria-label="Download"]');
  await element(".toast", exact(`Downloading “${movie.title}”`));

  // The ring and the badge follow the transfer.
  await eventually("the badge", async () => ((await badge()) === "1" ? true : undefined));
  const percent = async () => Number(/^Downloading (\d+)%$/.exec(await ring())?.[1] ?? NaN);
  const first = await eventually("a first per cent", async () => ((await percent()) > 0 ? percent() : undefined));
  await eventually("the ring moving on", async () => ((await percent()) > first ? true : undefined));
  await eventually("held at half", async () => ((await recordOf(movieRecordId()))?.received === half ? true : undefined));
  // The page hears of the record's progress by an event, after the record has it.
  await eventually("the ring at half", async () => ((await ring()) === "Downloading 50%" ? true : undefined));

  await openTab("Downloads");
  await click('.download-section button[aria-label="Pause"]');
  await eventually("paused", async () => ((await recordOf(movieRecordId()))?.status === "paused" ? true : undefined));
  await element(".download-row .dl-status", /^Paused/);
  assert.equal(await badge(), "", "a paused download is not counted as downloading");
  await openMovie();
  await eventually("the ring says paused", async () => ((await ring()) === "Paused" ? true : undefined));

  // The resume continues from the partial file.
  await fake.control("/downloads", { bytesPerSecond: 0 });
  await openTab("Downloads");
  const since = await fake.lastRequest();
  await click('.download-section button[aria-label="Resume"]');
  const { filePath } = await eventually("completed", async () => {
    const record = await recordOf(movieRecordId());
    return record?.status === "completed" ? record : undefined;
  });
  const [resumed] = await fake.requests({ server: "home", path: movie.partKey, since });
  assert.equal(headerOf(resumed, "Range"), `bytes=${half}-`);
  assert.equal(new URLSearchParams(resumed.query).get("download"), "1");
  assert.ok(readFileSync(filePath).equals(await servedFile(movie)), "the downloaded file is the server's file");
  assert.ok(!existsSync(`${filePath}.part`));
  await openMovie();
  await element('.detail-actions button[aria-label="Downloaded"]');
});

test("a download cut by quitting the program resumes by itself at the next start and ends byte-identical", async () => {
  const half = Math.floor(cutMovie.size / 2);
  await fake.control("/downloads", { bytesPerSecond: Math.ceil(cutMovie.size / 4), stallAt: half, times: 1 });
  await openMovie(cutMovie);
  await click('.detail-actions button[aria-label="Download"]');
  const { filePath } = await eventually("held at half", async () => {
    const record = await recordOf(recordIdOf(cutMovie));
    return record?.received === half ? record : undefined;
  });
  await quit();
  assert.equal(statSync(`${filePath}.part`).size, half, "the partial file holds every byte received");
  assert.equal(savedRecord(recordIdOf(cutMovie))?.received, half, "the record says so");

  await fake.control("/downloads", { bytesPerSecond: 0 });
  const restartedAt = await fake.lastRequest();
  await start();
  await eventually("completed after the restart", async () => ((await recordOf(recordIdOf(cutMovie)))?.status === "completed" ? true : undefined));
  const [again] = await fake.requests({ server: "home", path: cutMovie.partKey, since: restartedAt });
  assert.equal(headerOf(again, "Range"), `bytes=${half}-`);
  assert.ok(readFileSync(filePath).equals(await servedFile(cutMovie)), "the downloaded file is the server's file");
  assert.ok(!existsSync(`${filePath}.part`));
});

test("a quit while a download's artwork is fetched leaves files the next start takes as the download's own", async () => {
  // The poster's answer is held; the background, fetched before it, is on disk by then.
  await fake.addFaults({ target: "home", path: "/photo/:/transcode", query: { url: artCutMovie.thumb, "X-Plex-Token": server().accessToken }, stall: "head", times: 1 });
  const since = await fake.lastRequest();
  await openMovie(artCutMovie);
  await click('.detail-actions button[aria-label="Download"]');
  await eventually("the poster's answer held", async () => {
    const asked = await fake.requests({ server: "home", path: "/photo/:/transcode", since });
    return asked.some((r) => r.open && r.query.some(([k, v]) => k === "url" && v === artCutMovie.thumb) && r.query.some(([k]) => k === "X-Plex-Token")) || undefined;
  });
  const written = (await fake.requests({ server: "home", path: "/photo/:/transcode", since })).filter((r) => !r.open && r.query.some(([k]) => k === "X-Plex-Token"));
  assert.ok(written.length > 0, "an artwork was fetched before the held one");
  await quit();

  // The next start goes on with the download, which completes, and its removal takes every file it wrote.
  await start();
  const id = recordIdOf(artCutMovie);
  const done = await eventually("completed after the restart", async () => {
    const record = await recordOf(id);
    return record?.status === "completed" ? record : record?.error && record.error !== "interrupted" ? record : undefined;
  });
  assert.equal(done.error, null);
  assert.ok(readFileSync(done.filePath).equals(await servedFile(artCutMovie)), "the downloaded file is the server's file");
  const artwork = Object.values(done.meta.localAssets as Record<string, string>);
  assert.ok(artwork.length > 0 && artwork.every((path) => existsSync(path)), "it shows the artwork fetched before the quit");
  assert.equal(await app.value("download_remove", { id, deleteFiles: true }), null, "every file there is the download's own");
  assert.ok(!existsSync(dirname(done.filePath)), "no file is left behind");
});

test("a season downloads its episodes under the show and season", async () => {
  await openTab("TV Shows");
  await click(".section-tab", /^Library$/);
  await click(`.library-grid .card[aria-label="${season.show}"]`);
  await click(`.card[aria-label="${season.title}"]`);
  await recordToasts();
  await click('.detail-actions button[aria-label="Download season"]');
  await toastSeen(`Queued ${season.episodes} episode${season.episodes === 1 ? "" : "s"} for download`);
  const episodes = await eventually("every episode completed", async () => {
    const done = (await records()).filter((r) => r.meta?.raw?.type === "episode" && r.status === "completed");
    return done.length === season.episodes ? done : undefined;
  }, 120);
  for (const record of episodes) {
    assert.ok(record.filePath.startsWith(join(downloadDir, season.show.replace(/[<>:"/\\|?*]/g, "_"), "Season ")), record.filePath);
    assert.ok(existsSync(record.filePath));
  }
});

test("the downloads screen shows the storage, the groups and the artwork from disk", async () => {
  await openTab("Downloads");
  await element(".storage-card", / free/);
  await element(".storage-card", /used by Lumaret/);
  await element(".download-section-head", /^Movies\s*2/);
  await element(".download-section-head", new RegExp(`^${season.show}\\s*${season.episodes} episodes`));
  // WebDriver answers a script's undefined as null: the checks below answer 0 or false instead.
  const loaded = await eventually("artwork loaded from disk", async () =>
    (await app.execute<number>(
      `const images = [...document.querySelectorAll(".dl-thumb img")];
       return images.length > 0 && images.every((i) => i.complete && i.naturalWidth > 0) ? images.length : 0;`,
    )) === season.episodes + 2 || undefined,
  );
  assert.ok(loaded, "every record's artwork loaded from disk");
});

/** From now on the page keeps the text of every toast shown: a slow poll cannot miss one. */
async function recordToasts(): Promise<void> {
  await app.execute(`window.__toastsSeen = [];
    new MutationObserver(() => document.querySelectorAll(".toast").forEach((t) => window.__toastsSeen.push(t.innerText)))
      .observe(document.body, { childList: true, subtree: true, characterData: true });
    return null;`);
}

const toastSeen = (text: string) =>
  eventually(`the toast ${text}`, async () => (await app.execute<string[]>("return window.__toastsSeen")).some((seen) => seen.trim() === text) || undefined);

/** Removes a download through its row's menu and waits for its record to go. */
async function removeThroughScreen(record: { id: string; meta: { raw: { title: string } } }): Promise<void> {
  // By the row's text as the page holds it: WebDriver's rendered text leaves out a movie's title.
  const title = record.meta.raw.title;
  assert.ok(!title.includes('"'));
  const row = await eventually(`the row of ${title}`, async () => {
    const found = (await app.command("POST", "/elements", {
      using: "xpath",
      value: `//div[contains(concat(" ", @class, " "), " download-row ")][contains(., "${title}")]`,
    })) as Record<string, string>[];
    return found.length ? Object.values(found[0])[0] : undefined;
  });
  const more = (await app.command("POST", `/element/${row}/element`, { using: "css selector", value: 'button[aria-label="More"]' })) as Record<string, string>;
  await app.command("POST", `/element/${Object.values(more)[0]}/click`, {});
  await click('[role="menuitem"]', /^Remove download$/);
  await click(".dialog button", /^Remove$/);
  await eventually("the record gone", async () => ((await recordOf(record.id)) ? undefined : true));
}

test("removing an episode deletes its file and its artwork", async () => {
  const episode = (await records()).find((r) => r.meta?.raw?.type === "episode")!;
  const artwork = Object.values(episode.meta.localAssets as Record<string, string>);
  assert.ok(artwork.length > 0 && artwork.every((path) => existsSync(path)));
  await removeThroughScreen(episode);
  assert.ok(!existsSync(episode.filePath));
  assert.ok(artwork.every((path) => !existsSync(path)));
});

test("a film the user keeps at a download's path stops the download, and stays byte-identical through start, failure and removal", async () => {
  const userFile = join(downloadDir, keptMovie.folder, keptMovie.fileName);
  const mine = Buffer.from(`the user's own copy of ${keptMovie.title}\n`.repeat(1000));
  mkdirSync(dirname(userFile), { recursive: true });
  writeFileSync(userFile, mine);
  const id = recordIdOf(keptMovie);
  const since = await fake.lastRequest();
  await openMovie(keptMovie);
  await click('.detail-actions button[aria-label="Download"]');
  const notListed = `The download was not started: ${userFile} already exists and is not one of the downloads Lumaret lists. Move or rename it, then download again.`;
  await element(".toast", exact(notListed));
  assert.equal(await recordOf(id), undefined);
  assert.deepEqual(await fake.requests({ server: "home", path: keptMovie.partKey, since }), []);
  assert.ok(readFileSync(userFile).equals(mine));

  // Moved aside, as the sentence says: the download starts, fails, and is removed with its own files alone.
  const movedAside = join(dirname(userFile), `mine-${keptMovie.fileName}`);
  renameSync(userFile, movedAside);
  await fake.control("/downloads", { dropAt: Math.floor(keptMovie.size / 2), times: 1 });
  await click('.detail-actions button[aria-label="Download"]');
  const failed = await eventually("failed", async () => {
    const record = await recordOf(id);
    return record?.status === "failed" ? record : undefined;
  });
  const artwork = Object.values(failed.meta.localAssets as Record<string, string>);
  assert.ok(artwork.length > 0 && existsSync(`${failed.filePath}.part`));

  // The user then puts a copy of their own at the failed download's path: a resume does not
  // write over it, says so in the words of a resume, and the row shows why it cannot go on; the
  // removal leaves it, saying so.
  const mineAgain = Buffer.from(`another copy of ${keptMovie.title} the user keeps\n`.repeat(500));
  writeFileSync(userFile, mineAgain);
  await recordToasts();
  const asked = await fake.lastRequest();
  await openTab("Downloads");
  await click('.download-section button[aria-label="Resume"]');
  const notResumed = `The download was not resumed: ${userFile} already exists and is not one of the downloads Lumaret lists. Move or rename it, then resume the download.`;
  await toastSeen(notResumed);
  await element(".download-section .dl-status", exact(notResumed));
  assert.equal((await recordOf(id))?.status, "failed");
  assert.deepEqual(await fake.requests({ server: "home", path: keptMovie.partKey, since: asked }), []);
  await removeThroughScreen(failed);
  await toastSeen(`The download was removed, but ${userFile} was left where it is: it is not the file Lumaret downloaded.`);
  assert.ok(![`${failed.filePath}.part`, ...artwork].some((path) => existsSync(path)), "the download's own files are gone");
  assert.ok(readFileSync(userFile).equals(mineAgain), "the user's file put in place after the failure is untouched");
  assert.ok(readFileSync(movedAside).equals(mine), "the user's file is untouched");
  rmSync(dirname(userFile), { recursive: true });
});

test("after the download folder changes and a restart, the former downloads keep their artwork and are removed with their files", async () => {
  const newDir = join(home.root, "Other downloads");
  await app.execute(
    `const saved = JSON.parse(localStorage.getItem("lumaret.settings") ?? '{"state":{}}');
     saved.state.downloadDir = arguments[0];
     localStorage.setItem("lumaret.settings", JSON.stringify(saved));`,
    newDir,
  );
  await quit();
  await start();
  await openTab("Downloads");
  await eventually("the new folder on the downloads screen", async () =>
    ((await attribute(".storage-card .text-link", "title")) === newDir ? true : undefined));
  const rows = (await records()).length;
  await eventually("the former downloads' artwork from disk", async () =>
    (await app.execute<number>(
      `const images = [...document.querySelectorAll(".dl-thumb img")];
       return images.length > 0 && images.every((i) => i.complete && i.naturalWidth > 0) ? images.length : 0;`,
    )) === rows || undefined,
  );

  // The scheme serves the records' own files, not the rest of a download folder.
  const episode = (await records()).find((r) => r.meta?.raw?.type === "episode")!;
  const artwork = Object.values(episode.meta.localAssets as Record<string, string>);
  const stranger = join(newDir, "not-a-download.jpg");
  writeFileSync(stranger, readFileSync(artwork[0]));
  assert.deepEqual(await app.loadsAsImages([artwork[0], stranger]), { [artwork[0]]: true, [stranger]: false });
  // Asked with a ".." after a link, a record's path is still answered with the record's own file,
  // never with the one the link leads beside.
  const own = artwork[artwork.length - 1];
  const moved = join(home.root, "Elsewhere", basename(own));
  mkdirSync(join(home.root, "Elsewhere", "deep"), { recursive: true });
  renameSync(own, moved);
  symlinkSync(join(home.root, "Elsewhere", "deep"), join(dirname(own), "peek"));
  const throughLink = `${dirname(own)}/peek/../${basename(own)}`;
  assert.deepEqual(await app.loadsAsImages([throughLink, moved]), { [throughLink]: false, [moved]: false });
  rmSync(join(dirname(own), "peek"));

  await removeThroughScreen(episode);
  assert.ok(!existsSync(episode.filePath));
  assert.ok(artwork.every((path) => !existsSync(path)));
  assert.ok(existsSync(stranger), "only the record's own files are deleted");
});

test("ended by SIGTERM, the program keeps the folder list whose save had failed, so the next run removes the film made there", async () => {
  const folderList = join(dirname(recordFile), "download-folders.json");
  const signalDir = join(home.root, "Signal downloads");
  await app.value("download_set_dir", { dir: signalDir });
  mkdirSync(`${folderList}.tmp`);  // the folder list's save cannot write its file
  const id = "film-before-sigterm";
  await app.value("download_start", {
    request: { id, url: `${fake.uri("home.local")}${movie.partKey}?X-Plex-Token=${server().accessToken}`, folder: "Signal", fileName: "film.mkv" },
  });
  const { filePath } = await eventually("the film downloaded", async () => {
    const record = await recordOf(id);
    return record?.status === "completed" ? record : undefined;
  });
  rmSync(`${folderList}.tmp`, { recursive: true });
  const pid = app.pid();
  process.kill(pid, "SIGTERM");
  await processEnd(pid);
  const ended = app;
  await app.close();

  // The next run downloads elsewhere (the page's own folder): only the saved list knows the film's.
  await start();
  assert.deepEqual(await app.invoke("download_remove", { id, deleteFiles: true }), { ok: true, value: null });
  assert.ok(!existsSync(filePath), "the film was deleted");
  assert.equal(await ended.exitCode(), 0, "the signal ended the program as closing its window does");
});

test("with the server gone, the downloaded movie plays from disk and its record keeps the viewing state", async () => {
  await quit();
  await fake.stop();
  app = await launch({ env: home.env });
  await element(".offline-banner button", /^Try again$/);
  await click(`.downloads-page button[aria-label="Play ${movie.title}"]`);
  const player = "window.__lumaretPlayback.store.getState()";
  await eventually("the picture from the file", async () => {
    const seen = await app.execute<Record<string, unknown>>(
      `const p = ${player}; return { firstFrame: p.firstFrame, mode: p.delivery?.mode, position: p.position, error: p.error };`,
    );
    if (seen.firstFrame && seen.mode === "local" && (seen.position as number) > 1) return true;
    throw new Error(`the player is at ${JSON.stringify(seen)}`);
  });
  await app.execute(`${player}.togglePause()`);
  const paused = await eventually("the position in the record", async () => {
    const offset = savedRecord(movieRecordId())?.meta?.raw?.viewOffset;
    return typeof offset === "number" && offset > 0 ? savedRecord(movieRecordId())! : undefined;
  });
  assert.ok(paused.meta.localAssets, "the artwork paths stay in the record");
  const viewCount = Number(paused.meta.raw.viewCount ?? 0);
  await app.execute(`const p = ${player}; p.seek(p.duration - 0.5); p.togglePause();`);
  await eventually("the watched mark in the record", async () => {
    const raw = savedRecord(movieRecordId())!.meta.raw;
    return raw.viewCount === viewCount + 1 && raw.viewOffset === 0 && raw.lastViewedAt > 0 ? true : undefined;
  });
});
