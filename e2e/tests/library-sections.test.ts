// The section screen's Discover and Categories tabs against the fake: which shelves show and how
// they are titled, the genre tiles' pictures when the server fails to give some, and the genre
// view with its toolbar and its way back.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Page } from "playwright-core";
import { useWorld } from "../support/browser.ts";
import { assertNoPageErrors, heading, openConnected, serverJson, shown } from "../support/screens.ts";
import { pollUntil } from "../support/waits.ts";

const { world, open } = useWorld(["--movies", "60", "--shows", "4", "--seed", "11"]);

const connected = () => openConnected(open, world().fake);

const plex = (path: string) => serverJson(world().fake, path);

const shelfTitles = (page: Page) => page.locator(".section-screen .shelf-head h2").allInnerTexts();
const shelf = (page: Page, title: string) => page.locator(".shelf", { has: page.getByRole("heading", { name: title, exact: true }) });

test("Discover of movies: Continue Watching first, hub titles without the section's name, no shelf of titles already there", async () => {
  const { session, page } = await connected();
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  // The shelves come from answers of their own: read once every one has drawn.
  await shown(heading(page, "Top Rated"));
  await shown(heading(page, "Continue Watching"));
  const titles = await shelfTitles(page);
  assert.equal(titles[0], "Continue Watching");
  assert.ok(!titles.includes("New Seasons"), titles.join(", "));
  assert.ok(!titles.includes("Top Rated in Movies"), titles.join(", "));
  // Every title of the hub of titles in progress is in Continue Watching already.
  assert.ok(!titles.includes("Recently Viewed Movies"), titles.join(", "));

  await page.getByRole("button", { name: "Top Rated", exact: true }).click();
  await shown(heading(page, "Top Rated in Movies"));
  await page.keyboard.press("Alt+ArrowLeft");

  // Once one of them has left Continue Watching, the hub has a title of its own to show.
  await shelf(page, "Continue Watching").locator(".card").first().click({ button: "right" });
  await page.getByRole("menuitem", { name: "Remove from Continue Watching" }).click();
  await shown(heading(page, "Recently Viewed Movies"));
  assertNoPageErrors(session);
});

test("Discover of shows: Next Episodes and New Seasons, a show with several new seasons as one entry", async () => {
  const { session, page } = await connected();
  await page.getByRole("button", { name: "TV Shows", exact: true }).click();
  await shown(heading(page, "New Seasons"));
  await shown(heading(page, "Next Episodes"));
  const titles = await shelfTitles(page);
  assert.deepEqual(titles.slice(0, 2), ["Next Episodes", "New Seasons"]);
  assert.ok(titles.includes("Top Rated") && !titles.includes("Top Rated in TV Shows"), titles.join(", "));

  const shows: any[] = (await plex("/library/sections/2/all")).Metadata;
  const several = shows.filter((show) => show.childCount > 1).map((show) => show.title);
  assert.ok(several.length > 0, "the fake made a show of several seasons");
  const entries = await shelf(page, "New Seasons").locator(".card").evaluateAll((cards) => cards.map((card) => card.getAttribute("aria-label")));
  for (const title of several) assert.equal(entries.filter((entry) => entry === title).length, 1, `${title} once in ${entries.join(", ")}`);
  await shelf(page, "New Seasons").locator(`.card[aria-label="${several[0]}"]`).click();
  await shown(heading(page, "Seasons"));
  await shown(page.getByRole("button", { name: "Shuffle" }));
  assertNoPageErrors(session);
});

test("Categories: distinct pictures, a fallback when the rated list fails, none when every list fails; a genre view and its way back", async () => {
  const { session, page } = await connected();
  const { fake } = world();
  const genres: { key: string; title: string }[] = (await plex("/library/sections/1/genre?type=1")).Directory;
  const [rated, failing] = genres;
  await fake.addFaults(
    { target: "home", path: "/library/sections/1/all", query: { genre: rated.key, sort: "audienceRating:desc" }, status: 500 },
    { target: "home", path: "/library/sections/1/all", query: { genre: failing.key }, status: 500 },
  );
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  await page.getByRole("tab", { name: "Categories" }).click();
  const tile = (title: string) => page.locator(".category-tile", { has: page.locator(".category-title", { hasText: new RegExp(`^${title}$`) }) });
  await shown(tile(rated.title).locator("img"));
  assert.deepEqual(await page.locator(".category-title").allInnerTexts(), genres.map((genre) => genre.title));
  assert.equal(await tile(failing.title).locator("img").count(), 0, "a genre whose lists all fail shows no picture");
  const pictures = await page.locator(".category-tile img").evaluateAll((images) => images.map((image) => (image as HTMLImageElement).src));
  assert.equal(pictures.length, genres.length - 1);
  assert.equal(new Set(pictures).size, pictures.length, "two tiles show the same picture");
  await fake.control("/faults", undefined, "DELETE");

  // The genre view: the genre locked, neither offered nor counted; the toolbar's own keys.
  await tile(rated.title).click();
  await shown(page.getByRole("heading", { name: rated.title, exact: true }));
  const count = await shown(page.locator(".grid-count", { hasText: /^\d+ titles? · by title$/ }));
  const total = (await count.innerText()).split(" ")[0];
  await page.getByRole("button", { name: "Filter", exact: true }).click();
  const entries = await page.locator(".menu-panel").first().evaluate((panel) => [...panel.children].map((child) => child.getAttribute("role")));
  const divider = entries.indexOf("separator");
  assert.ok(divider > 0, entries.join(", "));
  assert.ok(entries.slice(0, divider).every((role) => role === "menuitemcheckbox") && entries.slice(divider + 1).every((role) => role === "menuitem"), entries.join(", "));
  assert.equal(await page.locator(".menu-panel").getByRole("menuitem", { name: "Genre" }).count(), 0);
  await page.keyboard.press("Escape");
  assert.equal(await page.locator(".filter-chips").count(), 0);

  const search = page.getByRole("textbox", { name: "Search Movies" });
  await search.fill("zzqx");
  await shown(page.getByText("Nothing matches"));
  await search.press("Escape");
  assert.equal(await search.inputValue(), "");
  await shown(page.locator(".grid-count", { hasText: `${total} titles · by title` }));
  await shown(page.getByRole("heading", { name: rated.title, exact: true }));

  // Opened from the grid, the way back is the history's: forward leads to the genre again.
  await page.getByRole("button", { name: "Categories", exact: true }).click();
  await shown(tile(failing.title));
  await page.keyboard.press("Alt+ArrowRight");
  await shown(page.getByRole("heading", { name: rated.title, exact: true }));
  assertNoPageErrors(session);
});

test("the filter menu draws its divider below the checks even when the server defines no lists", async () => {
  const { session, page } = await connected();
  // The section's definitions as a server without list filters gives them.
  await page.route(/\/library\/sections\/1\/all\?.*includeMeta=1/, async (route) => {
    const answer = await (await route.fetch()).json();
    for (const type of answer.MediaContainer.Meta.Type) type.Filter = type.Filter.filter((filter: any) => filter.filterType === "boolean");
    await route.fulfill({ json: answer });
  });
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  await page.getByRole("tab", { name: "Library" }).click();
  await page.getByRole("button", { name: "Filter", exact: true }).click();
  await shown(page.getByRole("menuitemcheckbox", { name: "Unwatched" }));
  const entries = await page.locator(".menu-panel").first().evaluate((panel) => [...panel.children].map((child) => child.getAttribute("role")));
  assert.deepEqual(entries, ["menuitemcheckbox", "menuitemcheckbox", "menuitemcheckbox", "separator"]);
  assertNoPageErrors(session);
});

test("the Library tab asks for the rows beyond the view, the section's definitions and letters only after the posters in view, and the rail's arrival takes no column away", async () => {
  const { session, page } = await connected();
  const { fake } = world();
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  await shown(heading(page, "Top Rated"));
  // Every column count the grid is drawn with, from its first rows on.
  await page.evaluate(`(() => {
    window.columnsSeen = [];
    new MutationObserver(() => {
      const grid = document.querySelector(".library-grid");
      const columns = grid && grid.querySelector(".grid-row") ? grid.style.getPropertyValue("--columns") : "";
      if (columns && window.columnsSeen.at(-1) !== columns) window.columnsSeen.push(columns);
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["style"] });
  })()`);
  // The posters of the rows in view and of those drawn beyond it, and how many images are still loading.
  const snapshot = `(() => {
      const area = document.querySelector(".main-scroll").getBoundingClientRect();
      const rows = [...document.querySelectorAll(".library-grid .grid-row")];
      const postersOf = (row) => [...row.querySelectorAll("img")].map((image) => new URL(image.src).searchParams.get("url"));
      const seen = (row) => row.getBoundingClientRect().top < area.bottom && row.getBoundingClientRect().bottom > area.top;
      const loading = rows.filter(seen).flatMap((row) => [...row.querySelectorAll("img")]).filter((image) => !image.complete).length;
      return { inView: rows.filter(seen).flatMap(postersOf), beyond: rows.filter((row) => !seen(row)).flatMap(postersOf), loading };
    })()`;
  const rows = async () => (await page.evaluate(snapshot)) as { inView: string[]; beyond: string[]; loading: number };
  // The grid as it is first drawn, and as it is when the first row beyond the view is drawn, kept
  // by the page as each happens: how long the posters take is then no matter.
  await page.evaluate(`(() => {
    new MutationObserver(() => {
      if (!document.querySelector(".library-grid .grid-row img")) return;
      const now = ${snapshot};
      window.firstDrawn ??= now;
      if (now.beyond.length > 0) window.beyondDrawn ??= now;
    }).observe(document.body, { subtree: true, childList: true });
  })()`);

  // Posters answer late: while those in view load, no row beyond the view is drawn.
  await fake.addFaults({ target: "home", method: "GET", path: "/photo/:/transcode", delayMs: 600 });
  const since = await fake.lastRequest();
  await page.getByRole("tab", { name: "Library" }).click();
  const early = await pollUntil(() => page.evaluate("window.firstDrawn") as Promise<{ inView: string[]; beyond: string[]; loading: number } | undefined>, (first) => first !== undefined, "the grid's first rows drawn");
  assert.ok(early!.loading > 0 && early!.inView.length > 0, JSON.stringify(early));
  assert.equal(early!.beyond.length, 0);

  const rail = await shown(page.getByRole("navigation", { name: "Jump to letter" }));
  await shown(page.getByRole("button", { name: "Filter", exact: true, disabled: false }));
  await fake.control("/faults", undefined, "DELETE");
  const beyondDrawn = (await pollUntil(() => page.evaluate("window.beyondDrawn") as Promise<{ loading: number } | undefined>, (drawn) => drawn !== undefined, "a row beyond the view drawn"))!;
  assert.equal(beyondDrawn.loading, 0, "the rows beyond the view waited for the posters in view");

  // What the page asked for (posters shown on Discover come from the browser's cache).
  const { inView, beyond } = await rows();
  const asked = await fake.requests({ server: "home", method: "GET", since });
  const seqsOf = (posters: string[]) =>
    asked.filter((r) => r.path === "/photo/:/transcode" && r.query.some(([k, v]) => k === "url" && posters.includes(v))).map((r) => r.seq);
  const [posterSeqs, beyondSeqs] = [seqsOf(inView), seqsOf(beyond)];
  const definitions = asked.find((r) => r.query.some(([k, v]) => k === "includeMeta" && v === "1"));
  const letters = asked.find((r) => r.path.endsWith("/firstCharacter"));
  assert.ok(posterSeqs.length > 0 && beyondSeqs.length > 0 && definitions && letters);
  const lastPoster = Math.max(...posterSeqs);
  assert.ok(lastPoster < definitions.seq && lastPoster < letters.seq, `posters up to #${lastPoster}, definitions #${definitions.seq}, letters #${letters.seq}`);
  assert.ok(lastPoster < Math.min(...beyondSeqs), `posters in view up to #${lastPoster}, beyond it from #${Math.min(...beyondSeqs)}`);
  assert.ok((await rail.getByRole("button").count()) > 3);
  assert.equal(((await page.evaluate("window.columnsSeen")) as string[]).length, 1);
  assertNoPageErrors(session);
});
