// The player's two panels in Chromium with the desktop bridge faked and a stand-in native player
// (support/fake-player.ts) playing the fake's clip: what each page lists, what a choice sends
// to the player and the server, and how Escape and Back move between the pages.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Page } from "playwright-core";
import { useWorld, type Session } from "../support/browser.ts";
import type { FakePlayer } from "../support/fake-player.ts";
import { assertNoPageErrors, connectedStorage, shown } from "../support/screens.ts";

const { world, open } = useWorld(["--movies", "2", "--shows", "1", "--seed", "4"]);

const squash = (texts: string[]) => texts.map((t) => t.replace(/\s+/g, " ").trim());
const panel = (page: Page) => page.locator(".player-panel");
/** A panel's option by its text: the label, then the detail with no space between. */
const option = (page: Page, name: string | RegExp) => panel(page).locator(".panel-option", { hasText: name });
const row = (page: Page, name: string) => panel(page).locator(".panel-row").filter({ has: page.locator("span", { hasText: new RegExp(`^${name}$`) }) });
const rowValue = async (page: Page, name: string) => (await row(page, name).locator("b").innerText()).trim();

/** Sets a desktop page connected to the fake playing its first movie, paused so the controls stay. */
async function playing(): Promise<{ session: Session; page: Page; player: FakePlayer; partId: number }> {
  const { fake } = world();
  const headers = { "X-Plex-Token": fake.server("home").accessToken, Accept: "application/json" };
  const movies = await (await fetch(`${fake.uri("home.local")}/library/sections/1/all`, { headers })).json();
  const movie = movies.MediaContainer.Metadata[0];
  const session = await open({ desktop: true, storage: await connectedStorage(fake), secrets: { "account-token": await fake.accountToken() } });
  const { page } = session;
  await shown(page.getByRole("navigation", { name: "Main navigation" }));
  await page.evaluate((id) => (window as any).__lumaretPlayback.play(id, { resume: false }), movie.ratingKey);
  await shown(page.getByRole("button", { name: "Pause", exact: true }));
  await page.keyboard.press("k");
  await shown(page.getByRole("button", { name: "Play", exact: true }));
  return { session, page, player: session.bridge!.player, partId: movie.Media[0].Part[0].id };
}

const sets = (player: FakePlayer, name: string) => player.callsOf("player_set").filter((a) => a.name === name).map((a) => a.value);

async function eventually(what: string, check: () => boolean | Promise<boolean>): Promise<void> {
  const until = Date.now() + 10_000;
  while (!(await check())) {
    if (Date.now() > until) throw new Error(`${what} did not happen`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test("Audio & Subtitles lists the clip's tracks; a choice goes to the player and the server, and the panel stays", async () => {
  const { session, page, player, partId } = await playing();
  await page.getByRole("button", { name: "Audio and subtitles" }).click();
  await shown(panel(page));
  const column = (title: string) => panel(page).locator(".panel-columns > div").filter({ has: page.locator("h4", { hasText: title }) });
  assert.deepEqual(squash(await column("Audio").locator(".panel-option").allInnerTexts()), ["English TRUEHD 7.1", "Français AAC Stereo"]);
  assert.deepEqual(squash(await column("Subtitles").locator(".panel-option").allInnerTexts()), ["Off", "English SRT", "English SRT · External"]);
  assert.equal(await option(page, /^EnglishTRUEHD/).getAttribute("aria-pressed"), "true");
  assert.equal(await option(page, /^Off$/).getAttribute("aria-pressed"), "true");

  const since = await world().fake.lastRequest();
  await option(page, "Français").click();
  await eventually("the French track in mpv", () => sets(player, "aid").at(-1) === 2);
  await shown(panel(page).locator(".panel-option.selected", { hasText: "Français" }));
  await option(page, /^EnglishSRT$/).click();
  await eventually("the embedded subtitle in mpv", () => sets(player, "sid").at(-1) === 1);

  // The subtitle's timing, in tenths of a second.
  await page.getByRole("button", { name: "Timing later" }).click();
  await page.getByRole("button", { name: "Timing later" }).click();
  await shown(panel(page).locator(".panel-delay-value", { hasText: "+0.2s" }));
  await eventually("both timing steps in mpv", () => sets(player, "sub-delay").length >= 2);
  assert.deepEqual(sets(player, "sub-delay"), [0.1, 0.2]);

  // The external subtitle is added to mpv from the server, with the token only in its address.
  await option(page, "External").click();
  await eventually("the external subtitle added", () => player.callsOf("player_command").some((a) => (a.args as string[])[0] === "sub-add"));
  const [, url, flag, title, language] = player.callsOf("player_command").find((a) => (a.args as string[])[0] === "sub-add")!.args as string[];
  assert.match(url, new RegExp(`^${world().fake.uri("home.local")}/library/streams/${partId * 10 + 4}\\?X-Plex-Token=`));
  assert.deepEqual([flag, title, language], ["select", "English", "eng"]);
  await shown(panel(page).locator(".panel-option.selected", { hasText: "External" }));

  await option(page, /^Off$/).click();
  await eventually("the subtitles off in mpv", () => sets(player, "sid").at(-1) === "no");
  const puts = () => world().fake.requests({ server: "home", method: "PUT", since });
  await eventually("the four choices saved", async () => (await puts()).length >= 4);
  const saved = (await puts()).map((r) => r.query.filter(([k]) => k !== "X-Plex-Token"));
  assert.deepEqual(saved, [
    [["allParts", "1"], ["audioStreamID", String(partId * 10 + 3)]],
    [["allParts", "1"], ["subtitleStreamID", String(partId * 10 + 5)]],
    [["allParts", "1"], ["subtitleStreamID", String(partId * 10 + 4)]],
    [["allParts", "1"], ["subtitleStreamID", "0"]],
  ]);

  await page.keyboard.press("Escape");
  await panel(page).waitFor({ state: "detached" });
  assert.equal(await page.locator(".player").count(), 1, "Escape closed the panel, not the player");
  assertNoPageErrors(session);
});

test("Playback: the menu with its facts, and the speed, chapters, subtitles, size, upscaling and quality pages", async () => {
  const { session, page, player } = await playing();
  await page.getByRole("button", { name: "Playback settings" }).click();
  await shown(row(page, "Chapters"));
  assert.deepEqual(await panel(page).locator(".panel-row > span").allInnerTexts(), ["Audio", "Subtitles", "Quality", "Upscaling", "Speed", "Chapters", "Subtitle size", "Subtitle background"]);
  assert.equal(await rowValue(page, "Chapters"), "4");
  const facts = squash(await panel(page).locator(".panel-stats > div").allInnerTexts());
  assert.ok(facts.includes("Playback Direct play"), facts.join(" | "));
  assert.ok(facts.includes("Video 640×360 · H264 · Software decoding"), facts.join(" | "));

  // Speed: a choice returns to the menu, which shows it.
  await row(page, "Speed").click();
  await option(page, /^1\.5×$/).click();
  await shown(row(page, "Speed"));
  await eventually("the speed in the menu", async () => (await rowValue(page, "Speed")) === "1.5×");
  assert.deepEqual(sets(player, "speed").at(-1), 1.5);

  // Chapters: the clip's four, each with its start; a choice seeks and closes the panel.
  await row(page, "Chapters").click();
  assert.deepEqual(squash(await panel(page).locator(".panel-option").allInnerTexts()), ["Part 1 0:00", "Part 2 0:05", "Part 3 0:10", "Part 4 0:15"]);
  await option(page, "Part 3").click();
  await panel(page).waitFor({ state: "detached" });
  assert.deepEqual(player.callsOf("player_command").at(-1)?.args, ["seek", "10.000", "absolute+exact"]);

  // Subtitles and their size from the menu's pages.
  await page.getByRole("button", { name: "Playback settings" }).click();
  await row(page, "Subtitles").click();
  await option(page, /^EnglishSRT$/).click();
  await shown(row(page, "Subtitles"));
  await eventually("the subtitle in the menu", async () => (await rowValue(page, "Subtitles")) === "English");
  await eventually("the subtitle in mpv", () => sets(player, "sid").at(-1) === 1);
  await row(page, "Subtitle size").click();
  await option(page, /^Large$/).click();
  await eventually("the larger subtitles in mpv", () => sets(player, "sub-scale").at(-1) === 1.25);

  // Upscaling: every tier, the one this computer cannot run disabled with the reason.
  await shown(row(page, "Subtitle size"));
  await eventually("the larger size in the menu", async () => (await rowValue(page, "Subtitle size")) === "Large");
  await row(page, "Upscaling").click();
  const quality = option(page, /^Quality/);
  assert.equal(await quality.isDisabled(), true);
  assert.match(await quality.innerText(), /Needs an NVIDIA RTX graphics card on Windows/);

  // Escape and Back step out of a page to the menu.
  await page.keyboard.press("Escape");
  await row(page, "Speed").click();
  await panel(page).getByRole("button", { name: "Back" }).click();
  await shown(row(page, "Quality"));

  // Quality: a converted size restarts the title as a transcode from where it was.
  await row(page, "Quality").click();
  await option(page, /^720p/).click();
  await panel(page).waitFor({ state: "detached" });
  await eventually("the transcode loaded", () => player.callsOf("player_command").some((a) => String((a.args as string[])[1]).includes("/video/:/transcode/universal/start.m3u8")));
  const load = player.callsOf("player_command").filter((a) => (a.args as string[])[0] === "loadfile").at(-1)!.args as string[];
  assert.match(load[1], /[?&]videoResolution=1280x720(&|$)/);
  assert.match(load[1], /[?&]offset=10(\.0+)?(&|$)/);
  assertNoPageErrors(session);
});
