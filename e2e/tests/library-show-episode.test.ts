// The show and episode screens against the fake: the show's next episode kept fresh while the
// screen stays up, and the episode screen's hero without a progress bar of its own.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Page } from "playwright-core";
import { useWorld } from "../support/browser.ts";
import { assertNoPageErrors, heading, openConnected, serverJson, shown } from "../support/screens.ts";

const { world, open } = useWorld(["--movies", "20", "--shows", "6", "--seed", "11"]);

const connected = () => openConnected(open, world().fake);

const plex = (path: string) => serverJson(world().fake, path);

async function openFromSearch(page: Page, title: string): Promise<void> {
  await page.keyboard.press("Control+k");
  await page.getByRole("textbox", { name: "Search" }).fill(title);
  await page.locator(`.search-results .card[aria-label="${title}"]`).first().click();
}

const label = (episode: any) => `S${episode.parentIndex} · E${episode.index} · ${episode.title}`;

test("a show's Up next follows what was watched elsewhere while its screen stays up", async () => {
  // A show started on another player: its first episode watched, the second next.
  const show = (await plex("/library/sections/2/all")).Metadata[0];
  const leaves: any[] = (await plex(`/library/metadata/${show.ratingKey}/allLeaves`)).Metadata;
  await plex(`/:/scrobble?key=${leaves[0].ratingKey}`);
  const [, next, after] = leaves;
  const { session, page } = await connected();
  await page.clock.install();
  await openFromSearch(page, show.title);
  await shown(page.getByText(`Up next: ${label(next)}`));

  // Another player watches that episode; within a minute the screen names the one after it.
  await plex(`/:/scrobble?key=${next.ratingKey}`);
  await page.clock.fastForward(61_000);
  await shown(page.getByText(`Up next: ${label(after)}`));
  await shown(page.getByRole("button", { name: `Watch S${after.parentIndex} · E${after.index}` }));
  assertNoPageErrors(session);
});

test("a title in progress: the movie screen draws its progress bar, the episode screen none of its own", async () => {
  const movie = (await plex("/library/sections/1/all?unwatched=1")).Metadata[0];
  const show = (await plex("/library/sections/2/all")).Metadata[0];
  const episode = (await plex(`/library/metadata/${show.ratingKey}/allLeaves`)).Metadata[0];
  for (const item of [movie, episode]) await plex(`/:/progress?key=${item.ratingKey}&time=${Math.round(item.duration / 2)}`);
  const { session, page } = await connected();

  await openFromSearch(page, movie.title);
  await shown(page.getByRole("button", { name: /^Resume · / }));
  await shown(page.getByRole("progressbar"));

  await openFromSearch(page, show.title);
  await page.locator(`.episode-row[aria-label="${episode.title}"]`).first().press("Enter");
  await shown(heading(page, episode.title));
  await shown(page.getByRole("button", { name: /^Resume · / }));
  await shown(page.getByRole("button", { name: "From beginning" }));
  assert.equal(await page.getByRole("progressbar").count(), 0);
  assertNoPageErrors(session);
});
