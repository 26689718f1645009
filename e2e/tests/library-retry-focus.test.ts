// Where the focus goes after "Try again", against the fake: to the first title in view that came
// back, whichever of a run of failed grid pages answers first, from the pointer and from Enter;
// back to "Try again" when what it asked for fails again, in every list that offers it.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Locator, Page } from "playwright-core";
import { useWorld, type Session } from "../support/browser.ts";
import { assertNoPageErrors, connectedStorage, heading, serverJson, shown } from "../support/screens.ts";
import { pressAway } from "../support/waits.ts";

const { world, open } = useWorld(["--movies", "720", "--shows", "2", "--seed", "11"]);

const clearFaults = () => world().fake.control("/faults", undefined, "DELETE");

/** Polls until `check` holds; fails saying that `what` did not happen. */
async function eventually(what: string | (() => string), check: () => Promise<boolean>, ms = 15_000): Promise<void> {
  const until = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > until) throw new Error(`${typeof what === "string" ? what : what()} did not happen within ${ms / 1000} s`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** The title of the card with the focus, "Try again" for that button, else the focused element's tag. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    return active?.closest(".card")?.getAttribute("aria-label") ?? (active?.textContent === "Try again" ? "Try again" : active?.tagName ?? "nothing");
  });

async function focusBecomes(page: Page, expected: string): Promise<void> {
  let last = "";
  await eventually(() => `the focus going to "${expected}" (it is on "${last}")`, async () => (last = await focused(page)) === expected);
}

async function connected(): Promise<{ session: Session; page: Page }> {
  const session = await open({ storage: await connectedStorage(world().fake) });
  await shown(session.page.getByRole("heading", { name: "Continue Watching" }));
  return { session, page: session.page };
}

const movieSection = async () => (await serverJson(world().fake, "/library/sections")).Directory.find((d: { type: string }) => d.type === "movie");
/** The movie titles in the grid's order. */
const movieTitles = async () =>
  ((await serverJson(world().fake, `/library/sections/${(await movieSection()).key}/all?sort=titleSort:asc`)).Metadata as { title: string }[]).map((m) => m.title);

/** The grid page starting at `start`, as the fake matches its request. */
const gridPage = (start: number) => ({ target: "home", method: "GET", path: "/library/sections/*", query: { "X-Plex-Container-Start": String(start) } });

/** Scrolls the grid so that `row` is the first row in view below the toolbar (150 px of the view). */
const scrollToRow = (page: Page, row: number | "where 360 and 480 meet") =>
  page.evaluate((wanted) => {
    const area = document.querySelector<HTMLElement>(".main-scroll")!;
    const grid = document.querySelector<HTMLElement>(".library-grid")!;
    const style = getComputedStyle(grid);
    const rowHeight = parseFloat(style.getPropertyValue("--row-h"));
    const top = grid.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;
    if (wanted === "where 360 and 480 meet") return area.scrollTo(0, top + Math.floor(480 / Number(style.getPropertyValue("--columns"))) * rowHeight - area.clientHeight / 2);
    area.scrollTo(0, Math.ceil(top + wanted * rowHeight - 150) + 1);
  }, row);

const press = async (button: Locator, how: "pointer" | "Enter") => {
  if (how === "pointer") return button.click();
  await button.focus();
  await button.press("Enter");
};

/** The Movies grid scrolled to where pages 360 and 480 meet, both pages failed. */
const twoPagesFailed = async (page: Page) => {
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  await page.getByRole("tab", { name: "Library" }).click();
  await shown(page.locator(".library-grid .card[aria-label]").first());
  await world().fake.addFaults({ ...gridPage(360), status: 500 }, { ...gridPage(480), status: 500 });
  await scrollToRow(page, "where 360 and 480 meet");
  // Both pages have failed: none of the rows drawn waits for its titles.
  await shown(page.locator(".library-grid .grid-failure"));
  await eventually("both pages failing", async () => (await page.locator(".library-grid .grid-placeholder").count()) === 0);
};

// The page in view answers after the other one: its first title is not drawn when the first
// answer comes, and nothing else may take the focus meanwhile.
const runCases = [
  { name: "the later page in view, the earlier answering first, from the pointer", how: "pointer" as const, inView: 480, slow: 480 },
  { name: "the earlier page in view, the later answering first, from Enter", how: "Enter" as const, inView: 360, slow: 360 },
];
for (const { name, how, inView, slow } of runCases) test(`after Try again on a run of two failed grid pages (${name}), the focus is on the first title in view`, async () => {
  const titles = await movieTitles();
  const { session, page } = await connected();
  const { fake } = world();
  await twoPagesFailed(page);
  assert.equal(await page.locator(".library-grid .grid-failure").count(), 1, "one run, one sentence");

  const columns = Number(await page.locator(".library-grid").evaluate((grid) => getComputedStyle(grid).getPropertyValue("--columns")));
  // A row two rows into the page, its first title the first in view.
  const row = Math.ceil(inView / columns) + 2;
  await scrollToRow(page, row);
  await clearFaults();
  await fake.addFaults({ ...gridPage(slow), delayMs: 1500 });
  const since = await fake.lastRequest();
  await press(page.locator(".library-grid .grid-failure").getByRole("button", { name: "Try again" }), how);
  await eventually("the slow page's answer", async () => (await fake.requests({ server: "home", path: "/library/sections/*", since })).filter((r) => r.status === 200).length >= 2);
  await shown(page.locator(".library-grid .card[aria-label]").filter({ hasText: titles[row * columns] }).first());
  // The old grid left the focus on the page's body here.
  await focusBecomes(page, titles[row * columns]);
  const box = (await page.locator(":focus").boundingBox())!;
  const toolbar = (await page.locator(".library-toolbar").boundingBox())!;
  assert.ok(box.y >= toolbar.y + toolbar.height - 1 && box.y + box.height <= page.viewportSize()!.height, "the focused title is in view, below the toolbar");
  assertNoPageErrors(session);
});

test("after Try again on a run of grid pages that fail again, one answering late, the focus is back on Try again", async () => {
  const { session, page } = await connected();
  const { fake } = world();
  await twoPagesFailed(page);

  await clearFaults();
  await fake.addFaults({ ...gridPage(480), status: 500, delayMs: 1500 }, { ...gridPage(360), status: 500 });
  await pressAway(page.locator(".library-grid .grid-failure").getByRole("button", { name: "Try again" }));
  await focusBecomes(page, "Try again");
  assert.equal(await page.locator(".library-grid .grid-failure").count(), 1);
  assertNoPageErrors(session);
});

const fail = (fault: { path: string; method?: string; query?: Record<string, string> }) => world().fake.addFaults({ target: "home", status: 500, ...fault });
const openPerson = async (page: Page) => {
  await page.locator(".shelf", { has: page.getByRole("heading", { name: "Recently Added Movies" }) }).locator(".card").first().click();
  await page.locator(".person-card:not(:disabled)").first().click();
};

const movieTab = async (page: Page, tab: "Discover" | "Categories", path: string) => {
  await fail({ path });
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  await page.getByRole("tab", { name: tab }).click();
};

/** Each list with "Try again" in place of its titles: how to reach it failing, and where it stands. */
const lists: { name: string; beforeStart?: () => Promise<unknown>; reach?: (page: Page) => Promise<void>; within: string }[] = [
  { name: "the home screen's hubs", beforeStart: () => fail({ path: "/hubs", method: "GET" }), within: ".main-scroll" },
  { name: "a section's Discover hubs", reach: (page) => movieTab(page, "Discover", "/hubs/sections/1"), within: ".section-screen" },
  { name: "a section's categories", reach: (page) => movieTab(page, "Categories", "/library/sections/1/genre"), within: ".section-screen" },
  {
    name: "a section grid whose first page",
    reach: async (page) => {
      await page.getByRole("button", { name: "Movies", exact: true }).click();
      await shown(page.getByRole("tab", { name: "Discover" }));
      await fail(gridPage(0));
      await page.getByRole("tab", { name: "Library" }).click();
    },
    within: ".library-browser",
  },
  {
    name: "a hub",
    reach: async (page) => {
      await fail({ path: "/hubs/items" });
      await page.getByRole("button", { name: "Recently Added Movies" }).click();
    },
    within: ".hub-screen",
  },
  {
    name: "a search",
    reach: async (page) => {
      await fail({ path: "/hubs/search" });
      await page.keyboard.press("Control+k");
      await page.getByRole("textbox", { name: "Search" }).fill("sec");
    },
    within: ".search-screen",
  },
  {
    name: "a person's filmography",
    // The movie's screen asks for its people's titles ahead of a click.
    reach: async (page) => {
      await fail({ path: "/library/sections/*" });
      await openPerson(page);
    },
    within: ".person-screen",
  },
  {
    name: "a person screen's sections",
    // Asked for once at the start, the sections fail from there.
    beforeStart: () => fail({ path: "/library/sections", method: "GET" }),
    reach: openPerson,
    within: ".person-screen",
  },
  {
    name: "a season's episodes",
    reach: async (page) => {
      const sections = (await serverJson(world().fake, "/library/sections")).Directory;
      const shows = sections.find((d: { type: string }) => d.type === "show");
      const show = (await serverJson(world().fake, `/library/sections/${shows.key}/all?sort=titleSort:asc`)).Metadata[0];
      const seasons = (await serverJson(world().fake, `/library/metadata/${show.ratingKey}/children`)).Metadata as { ratingKey: string }[];
      for (const season of seasons) await fail({ path: `/library/metadata/${season.ratingKey}/children` });
      await page.getByRole("button", { name: "TV Shows", exact: true }).click();
      await page.getByRole("tab", { name: "Library" }).click();
      await page.locator(".library-grid .card").first().click();
      await shown(heading(page, show.title));
    },
    within: ".episode-list",
  },
];
for (const { name, beforeStart, reach, within } of lists) test(`${name} that fails again after Try again gives the focus back to Try again, and once it comes, to its first title`, async () => {
  await beforeStart?.();
  const session = await open({ storage: await connectedStorage(world().fake) });
  const { page } = session;
  const { fake } = world();
  if (reach) {
    await shown(page.getByRole("heading", { name: "Continue Watching" }));
    await reach(page);
  }
  const list = page.locator(within);
  const button = await shown(list.locator(".empty-state").getByRole("button", { name: "Try again" }));
  const since = await fake.lastRequest();
  await pressAway(button);
  await eventually("the list being asked for again", async () => (await fake.requests({ server: "home", since })).some((r) => r.status === 500));
  // The old lists left the focus on the page's body: their button went away while they were asked for.
  await focusBecomes(page, "Try again");
  const onOwnRetry = await page.evaluate((css) => document.activeElement === document.querySelector(`${css} .empty-state button`), within);
  assert.ok(onOwnRetry, "the focus is on the list's own Try again");

  await clearFaults();
  await list.locator(".empty-state").getByRole("button", { name: "Try again" }).click();
  const first = list.locator(".card, .episode-row, .person-card").first();
  await eventually("the focus going to the list's first title", () => first.evaluate((title) => title === document.activeElement, undefined, { timeout: 2000 }).catch(() => false));
  assertNoPageErrors(session);
});
