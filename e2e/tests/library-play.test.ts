// What Play plays, in the page with the desktop bridge faked and the stand-in player: a show, a
// season, a collection, a movie of two versions, and a shuffled show, checked on the player's
// title and in what the player was asked to load.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Page } from "playwright-core";
import { useWorld, type Session } from "../support/browser.ts";
import type { FakePlayer } from "../support/fake-player.ts";
import { assertNoPageErrors, connectedStorage, serverJson, shown } from "../support/screens.ts";

const { world, open } = useWorld(["--movies", "24", "--shows", "4", "--seed", "11", "--versions", "1"]);

const plex = (path: string) => serverJson(world().fake, path);

async function desktop(): Promise<{ session: Session; page: Page; player: FakePlayer }> {
  const { fake } = world();
  const session = await open({ desktop: true, storage: await connectedStorage(fake), secrets: { "account-token": await fake.accountToken() } });
  await shown(session.page.getByRole("tablist", { name: "Featured titles" }));
  return { session, page: session.page, player: session.bridge!.player };
}

async function openFromSearch(page: Page, title: string): Promise<void> {
  await page.keyboard.press("Control+k");
  await page.getByRole("textbox", { name: "Search" }).fill(title);
  await page.locator(`.search-results .card[aria-label="${title}"]`).first().click();
}

const loads = (player: FakePlayer) => player.callsOf("player_command").map((args) => args.args as string[]).filter((argv) => argv[0] === "loadfile");

/** The address and options of the player's load after the first `before`, once it is asked. */
async function loadAfter(player: FakePlayer, before: number): Promise<{ url: string; options: string }> {
  const until = Date.now() + 15_000;
  while (loads(player).length <= before) {
    if (Date.now() > until) throw new Error("the player was not asked to load anything");
    await new Promise((r) => setTimeout(r, 50));
  }
  const load = loads(player)[before];
  return { url: load[1], options: String(load[4] ?? "") };
}

/** Waits for the player's episode line, then leaves the player in the corner. */
async function playing(page: Page, line: string | RegExp): Promise<void> {
  await shown(page.locator(".player-episode", { hasText: line }));
  await page.getByRole("button", { name: "Back to browsing" }).click();
}

const line = (episode: any) => `S${episode.parentIndex} · E${episode.index} · ${episode.title}`;
const leavesOf = async (id: string): Promise<any[]> => (await plex(`/library/metadata/${id}/allLeaves`)).Metadata;

test("a show plays its next episode, else its first not watched, else its first; a season its first not watched at 90 %, resumed", async () => {
  const shows: any[] = (await plex("/library/sections/2/all")).Metadata;
  const seasoned = shows.find((show) => show.childCount > 1);
  assert.ok(seasoned, "the fake made a show of several seasons");
  const [started, watched] = shows.filter((show) => show !== seasoned);
  const startedLeaves = await leavesOf(started.ratingKey);
  await plex(`/:/scrobble?key=${startedLeaves[0].ratingKey}`);
  await plex(`/:/scrobble?key=${watched.ratingKey}`);
  const seasons: any[] = (await plex(`/library/metadata/${seasoned.ratingKey}/children`)).Metadata;
  const seasonLeaves = await leavesOf(seasons[0].ratingKey);
  // Its first episode seen once and being watched again, half way: not watched at 90 %.
  await plex(`/:/scrobble?key=${seasonLeaves[0].ratingKey}`);
  await plex(`/:/progress?key=${seasonLeaves[0].ratingKey}&time=${Math.round(seasonLeaves[0].duration / 2)}`);
  const { session, page, player } = await desktop();

  // From a card's menu the show is asked for its next episode.
  await page.keyboard.press("Control+k");
  await page.getByRole("textbox", { name: "Search" }).fill(started.title);
  await page.locator(`.search-results .card[aria-label="${started.title}"]`).first().click({ button: "right" });
  await page.getByRole("menuitem", { name: "Play", exact: true }).click();
  await playing(page, line(startedLeaves[1]));

  // Every episode watched: the first.
  await openFromSearch(page, watched.title);
  await page.getByRole("button", { name: "Play", exact: true }).click();
  await playing(page, line((await leavesOf(watched.ratingKey))[0]));

  // A season has no next episode of its own: its first not watched at 90 %, resumed where it was.
  await openFromSearch(page, seasoned.title);
  await page.locator(".shelf", { has: page.getByRole("heading", { name: "Seasons" }) }).locator(`.card[aria-label="${seasons[0].title}"]`).click({ button: "right" });
  const before = loads(player).length;
  await page.getByRole("menuitem", { name: "Play", exact: true }).click();
  assert.match((await loadAfter(player, before)).options, new RegExp(`start=${Math.round(seasonLeaves[0].duration / 2000)}`));
  await playing(page, line(seasonLeaves[0]));
  assertNoPageErrors(session);
});

test("a collection plays its first title not watched from its screen, its first title from its card", async () => {
  const collections: any[] = (await plex("/library/sections/1/collections")).Metadata;
  const collection = collections.find((c) => c.childCount > 1) ?? collections[0];
  const [first, second] = (await plex(`/library/collections/${collection.ratingKey}/children`)).Metadata;
  assert.ok(second, "the fake made a collection of two titles or more");
  await plex(`/:/scrobble?key=${first.ratingKey}`);
  const { session, page, player } = await desktop();
  const playingMovie = async (movie: any, before: number) => {
    await shown(page.locator(`.player-title-link[title="Go to ${movie.title}"]`));
    assert.match((await loadAfter(player, before)).url, new RegExp(`/library/parts/${movie.Media[0].Part[0].id}/`));
    await page.getByRole("button", { name: "Back to browsing" }).click();
  };

  await openFromSearch(page, collection.title);
  await shown(page.locator(".facts-line", { hasText: / titles$/ }));
  let before = loads(player).length;
  await page.getByRole("button", { name: "Play", exact: true }).click();
  await playingMovie(second, before);

  await page.keyboard.press("Control+k");
  await page.getByRole("textbox", { name: "Search" }).fill(collection.title);
  before = loads(player).length;
  await page.locator(`.search-results .card[aria-label="${collection.title}"]`).first().press("Space");
  await playingMovie(first, before);
  assertNoPageErrors(session);
});

test("a movie of two versions asks which one and plays the one chosen; a movie of one plays at once", async () => {
  const movies: any[] = (await plex("/library/sections/1/all")).Metadata;
  const two = movies.find((movie) => movie.Media.length === 2);
  const one = movies.find((movie) => movie.Media.length === 1);
  const { session, page, player } = await desktop();

  await openFromSearch(page, two.title);
  await page.getByRole("button", { name: /^(Play|Resume · .*)$/ }).first().click();
  const dialog = await shown(page.getByRole("dialog"));
  await shown(dialog.getByText("Choose a version"));
  const rows = dialog.locator(".versions button");
  assert.equal(await rows.count(), 2);
  assert.match(await rows.nth(1).innerText(), /H264 · AAC Stereo · \d+ Mbps · MP4/);
  await rows.nth(1).click();
  await shown(page.locator(`.player-title-link[title="Go to ${two.title}"]`));
  assert.match((await loadAfter(player, 0)).url, new RegExp(`/library/parts/${two.Media[1].Part[0].id}/`));
  await page.getByRole("button", { name: "Back to browsing" }).click();

  await openFromSearch(page, one.title);
  await page.getByRole("button", { name: /^(Play|Resume · .*)$/ }).first().click();
  await shown(page.locator(`.player-title-link[title="Go to ${one.title}"]`));
  assert.equal(await page.getByRole("dialog").count(), 0);
  assert.match((await loadAfter(player, 1)).url, new RegExp(`/library/parts/${one.Media[0].Part[0].id}/`));
  assertNoPageErrors(session);
});

test("shuffle plays one of the show's episodes from its start", async () => {
  const show = (await plex("/library/sections/2/all")).Metadata[0];
  const leaves = await leavesOf(show.ratingKey);
  for (const episode of leaves) await plex(`/:/progress?key=${episode.ratingKey}&time=${Math.round(episode.duration / 2)}`);
  const { session, page, player } = await desktop();
  await openFromSearch(page, show.title);
  await page.getByRole("button", { name: "Shuffle" }).click();
  const shownLine = (await (await shown(page.locator(".player-episode"))).innerText()).trim();
  assert.ok(leaves.some((episode) => line(episode) === shownLine), `${shownLine} is an episode of ${show.title}`);
  assert.doesNotMatch((await loadAfter(player, 0)).options, /start=[1-9]/);
  assertNoPageErrors(session);
});
