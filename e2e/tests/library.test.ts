// Browsing the library in the browser preview against the fake: home, hubs, search, people, the
// section grid, the item screens and the item actions, checked on screen and in the fake's log.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Page } from "playwright-core";
import { useWorld, type Session } from "../support/browser.ts";
import { assertNoPageErrors, connectedStorage, heading, shown, storage } from "../support/screens.ts";
import { pollUntil } from "../support/waits.ts";

const { world, open } = useWorld(["--movies", "150", "--shows", "8", "--seed", "11"]);

async function connected(extra: Record<string, string> = {}): Promise<Session> {
  const session = await open({ storage: { ...(await connectedStorage(world().fake)), ...extra } });
  await shown(session.page.getByRole("tablist", { name: "Featured titles" }));
  return session;
}

const toast = (page: Page, text: string) => shown(page.locator(".toast", { hasText: text }));
const requests = (filter: Parameters<ReturnType<typeof world>["fake"]["requests"]>[0]) => world().fake.requests({ server: "home", ...filter });
const query = (entry: { query: [string, string][] }) => Object.fromEntries(entry.query);

async function openLibraryTab(page: Page): Promise<void> {
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  await page.getByRole("tab", { name: "Library" }).click();
  await shown(page.locator(".grid-count", { hasText: "150 titles · by title" }));
}

test("home shows the hero and shelves, and a hub's view-all pages on while scrolling", async () => {
  const session = await connected();
  const { page } = session;
  await shown(page.locator(".hero-content h1"));
  await shown(page.getByRole("heading", { name: "Continue Watching" }));
  const since = await world().fake.lastRequest();
  await page.getByRole("button", { name: "Recently Added Movies" }).click();
  await shown(heading(page, "Recently Added Movies"));
  await shown(page.locator(".hub-screen .card").nth(71));
  await page.evaluate(() => document.querySelector(".main-scroll")!.scrollTo(0, 1e6));
  await shown(page.locator(".hub-screen .card").nth(143));
  await page.evaluate(() => document.querySelector(".main-scroll")!.scrollTo(0, 1e6));
  await shown(page.locator(".hub-screen .card").nth(149));
  const pages = (await requests({ path: "/hubs/items", method: "GET", since })).map((r) => query(r)["X-Plex-Container-Start"]);
  assert.deepEqual(pages, ["0", "72", "144"]);
  assertNoPageErrors(session);
});

test("search settles before it asks, ranks titles, and keeps recent searches until sign-out", async () => {
  const session = await connected();
  const { page, context } = session;
  await page.keyboard.press("Control+k");
  const field = await shown(page.getByRole("textbox", { name: "Search" }));
  const since = await world().fake.lastRequest();
  await field.pressSequentially("secx", { delay: 20 });
  await page.keyboard.press("Backspace");
  await shown(page.getByRole("heading", { name: "Top results" }));
  const asked = (await requests({ path: "/hubs/search", method: "GET", since })).map((r) => query(r).query);
  assert.deepEqual(asked, ["sec"]);
  const top = await page.locator(".search-results .card-grid .card .card-title").allInnerTexts();
  assert.ok(top.length > 0 && top.length <= 6);
  assert.ok(top.every((title) => /(^|\W)sec/i.test(title)), top.join(", "));
  await page.keyboard.press("Enter");
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  await page.keyboard.press("Control+k");
  await shown(page.getByRole("heading", { name: "Recent searches" }));
  await shown(page.locator(".chip", { hasText: "sec" }));
  await page.getByRole("button", { name: "Account" }).click();
  await page.getByRole("menuitem", { name: "Sign out" }).click();
  await shown(heading(page, "Your Plex library, front and center."));
  assert.equal((await storage(page))["lumaret.recentSearches"], undefined);
  assertNoPageErrors(session);
  await context.close();
});

test("a person page lists the filmography found through the sections", async () => {
  const session = await connected();
  const { page } = session;
  await openLibraryTab(page);
  await page.locator(".library-grid .card").first().click();
  const person = page.locator(".person-card:not(:disabled)").first();
  const name = (await (await shown(person.locator(".person-name"))).innerText()).trim();
  await person.click();
  await shown(heading(page, name));
  await shown(page.getByText("Filmography in your library"));
  await shown(page.getByRole("heading", { name: "Movies", exact: true }));
  assert.match(await page.locator(".person-summary").innerText(), /^\d+ movies?( · \d+ shows?)? · \d{4}–\d{4}$/);
  assert.ok((await page.locator(".person-screen .card").count()) > 0);
  assertNoPageErrors(session);
});

test("the section grid filters, sorts, jumps by letter and pages in while scrolling", async () => {
  const session = await connected();
  const { page } = session;
  const since = await world().fake.lastRequest();
  await openLibraryTab(page);

  await page.getByRole("button", { name: "Filter" }).click();
  await page.getByRole("menuitemcheckbox", { name: "Unwatched" }).click();
  await shown(page.locator(".filter-chips .chip", { hasText: "Unwatched" }));
  await shown(page.getByRole("button", { name: "Filter · 1" }));
  const count = await shown(page.locator(".grid-count", { hasText: /^(?!150 )\d+ titles? · by title$/ }));
  const unwatched = Number((await count.innerText()).split(" ")[0]);
  assert.ok(unwatched > 0 && unwatched < 150);

  await page.getByRole("button", { name: "Filter · 1" }).click();
  await page.getByRole("menuitem", { name: "Genre" }).hover();
  const genre = page.locator(".menu-panel").nth(1).getByRole("menuitemcheckbox").first();
  const genreName = (await genre.innerText()).trim();
  await genre.click();
  await shown(page.locator(".filter-chips .chip", { hasText: `Genre: ${genreName}` }));
  await page.getByRole("button", { name: "Clear all" }).click();
  await shown(page.locator(".grid-count", { hasText: "150 titles · by title" }));

  await page.getByRole("button", { name: "Sort by" }).click();
  await page.getByRole("menuitemcheckbox", { name: "Year" }).click();
  await shown(page.locator(".grid-count", { hasText: "by year" }));
  await shown(page.getByRole("button", { name: "Descending" }));
  assert.equal(await page.locator(".alphabet-rail").count(), 0);
  await page.getByRole("button", { name: "Sort by" }).click();
  await page.getByRole("menuitemcheckbox", { name: "Title" }).click();

  const rail = await shown(page.getByRole("navigation", { name: "Jump to letter" }));
  await rail.getByRole("button", { name: "S", exact: true }).click();
  // The row that holds the first title under S comes to the top of the grid.
  await page.waitForFunction(() => {
    const cards = [...document.querySelectorAll<HTMLElement>(".library-grid .card")];
    const rowTop = cards.map((card) => card.getBoundingClientRect().top).find((top) => top > 100);
    const row = cards.filter((card) => card.getBoundingClientRect().top === rowTop);
    return row.some((card) => /^(The )?S/.test(card.getAttribute("aria-label") ?? ""));
  });
  // The rail marks the letter of the top row's first title: the third letter's, or the one before
  // when the third starts mid-row.
  const railLetters = await rail.getByRole("button").allInnerTexts();
  await rail.getByRole("button").nth(2).click();
  await page.waitForFunction((wanted) => wanted.includes(document.querySelector(".rail-letter.current")?.textContent ?? ""), railLetters.slice(1, 3));

  // A fast scroll to the end asks for no poster of the rows it passes; those it stops at load.
  // Every row drawn has its titles (no placeholder waits for its page) and their posters.
  const postersShown = () =>
    page.waitForFunction(() => {
      const cards = [...document.querySelectorAll(".library-grid .card[aria-label]")];
      const waiting = document.querySelector(".library-grid .grid-placeholder");
      return cards.length > 0 && !waiting && cards.every((card) => card.querySelector("img.artwork.ready"));
    });
  await page.evaluate(() => document.querySelector(".main-scroll")!.scrollTo(0, 0));
  await postersShown();
  const beforeFling = await world().fake.lastRequest();
  // A string, so that tsx adds no helper the page lacks to the function named inside.
  await page.evaluate(`new Promise((resolve) => {
    const area = document.querySelector(".main-scroll");
    const step = () => {
      const before = area.scrollTop;
      area.scrollTop += 1200;
      if (area.scrollTop === before) resolve();
      else requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  })`);
  await shown(page.locator(".library-grid .card[aria-label]").last());
  await postersShown();
  const shownPosters = await page.$$eval(".library-grid .card img", (images) => images.map((image) => new URL((image as HTMLImageElement).src).searchParams.get("url")));
  const askedPosters = (await requests({ path: "/photo/:/transcode", since: beforeFling })).map((r) => query(r).url);
  assert.ok(askedPosters.length > 0);
  assert.deepEqual(askedPosters.filter((url) => !shownPosters.includes(url)), [], "posters asked for rows the scroll passed");
  const pageStarts = (await requests({ path: "/library/sections/1/all", method: "GET", since }))
    .map(query)
    .filter((q) => q.sort === "titleSort:asc" && !q.unwatched && !q.genre && q.includeMeta === undefined)
    .map((q) => q["X-Plex-Container-Start"]);
  assert.deepEqual([...new Set(pageStarts)].sort(), ["0", "120"]);
  assert.equal(pageStarts.filter((s) => s === "120").length, 1, "page 1 is asked once");
  assertNoPageErrors(session);
});

test("each detail screen opens from a card", async () => {
  const session = await connected();
  const { page } = session;
  await openLibraryTab(page);
  await page.locator(".library-grid .card").first().press("Enter");
  await shown(page.getByRole("button", { name: "Mark watched" }).or(page.getByRole("button", { name: "Watched", exact: true })));
  await shown(page.getByRole("heading", { name: "About" }));

  await page.getByRole("button", { name: "TV Shows", exact: true }).click();
  await page.getByRole("tab", { name: "Library" }).click();
  await page.locator(".library-grid .card").first().click();
  await shown(page.getByRole("heading", { name: "Episodes" }));
  await shown(page.getByRole("button", { name: "Shuffle" }));
  const row = page.locator(".episode-row").first();
  const episodeTitle = (await row.getAttribute("aria-label"))!;
  await row.press("Enter");
  await shown(heading(page, episodeTitle));
  await page.locator(".show-link").or(page.locator(".detail-head")).first().waitFor();
  await page.getByRole("button", { name: "More actions" }).click();
  await page.getByRole("menuitem", { name: "Go to season" }).click();
  await shown(page.locator(".detail-title", { hasText: /^Season \d+$/ }));

  await page.keyboard.press("Control+k");
  await page.getByRole("textbox", { name: "Search" }).fill("classics");
  await page.getByRole("heading", { name: "Collections" }).waitFor();
  await page.locator(".search-results .card").first().click();
  await shown(page.locator(".detail-title", { hasText: "Classics" }));
  await shown(page.locator(".facts-line", { hasText: / titles$/ }));
  assertNoPageErrors(session);
});

test("item actions reach the fake as the right requests, with their toasts and confirmations", async () => {
  const session = await connected();
  const { page } = session;
  const { fake } = world();

  const cw = page.locator(".shelf", { has: page.getByRole("heading", { name: "Continue Watching" }) }).locator(".card").first();
  const cwTitle = (await cw.getAttribute("aria-label"))!;
  let since = await fake.lastRequest();
  await cw.click({ button: "right" });
  await page.getByRole("menuitem", { name: "Remove from Continue Watching" }).click();
  await toast(page, "Removed from Continue Watching");
  const [removed] = await requests({ since, mutation: 1 });
  assert.deepEqual([removed.method, removed.path], ["PUT", "/actions/removeFromContinueWatching"]);
  // The shelf keeps its titles until the list is fetched again: its first title is awaited, not read at once.
  await pollUntil(() => cw.getAttribute("aria-label"), (first) => first !== cwTitle, "the Continue Watching list fetched again without the removed title");

  await openLibraryTab(page);
  const card = page.locator(".library-grid .card").first();
  const title = (await card.getAttribute("aria-label"))!;
  await card.click();
  const watched = page.getByRole("button", { name: "Mark watched" });
  since = await fake.lastRequest();
  await watched.click();
  await toast(page, `Marked “${title}” watched`);
  await shown(page.getByRole("button", { name: "Watched", exact: true }));
  const [scrobble] = await requests({ since, mutation: 1 });
  assert.deepEqual([scrobble.method, scrobble.path, query(scrobble).identifier], ["GET", "/:/scrobble", "com.plexapp.plugins.library"]);

  since = await fake.lastRequest();
  await page.getByRole("button", { name: "More actions" }).click();
  await page.getByRole("menuitem", { name: "Manage" }).hover();
  await page.getByRole("menuitem", { name: "Refresh metadata" }).click();
  await toast(page, `Refreshing metadata for “${title}”`);
  await page.getByRole("button", { name: "More actions" }).click();
  await page.getByRole("menuitem", { name: "Manage" }).hover();
  await page.getByRole("menuitem", { name: "Unmatch" }).click();
  await shown(page.getByRole("dialog").getByText("Unmatch this title?"));
  await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
  const manage = await requests({ since, mutation: 1 });
  const id = query(scrobble).key;
  assert.deepEqual(manage.map((r) => [r.method, r.path, query(r).force]), [["PUT", `/library/metadata/${id}/refresh`, "1"]], "a declined unmatch sends nothing");

  await fake.addFaults({ target: "home", method: "DELETE", path: "/library/metadata/*", status: 403, times: 1 });
  await page.getByRole("button", { name: "More actions" }).click();
  await page.getByRole("menuitem", { name: "Manage" }).hover();
  await page.getByRole("menuitem", { name: "Delete from server…" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Delete files" }).click();
  await toast(page, "The server does not allow media deletion. Enable it in Settings › Plex server › Library.");
  since = await fake.lastRequest();
  await page.getByRole("button", { name: "More actions" }).click();
  await page.getByRole("menuitem", { name: "Manage" }).hover();
  await page.getByRole("menuitem", { name: "Delete from server…" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Delete files" }).click();
  await toast(page, `Deleted “${title}”`);
  await shown(page.locator(".grid-count", { hasText: "149 titles" }));
  const [deleted] = await requests({ since, mutation: 1 });
  assert.equal(deleted.method, "DELETE");
  assertNoPageErrors(session);
});
