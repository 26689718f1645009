// A section grid longer than a few pages, against the fake: a page that fails after the view has
// left it is forgotten with the pages there, so coming back asks for it again; a run of
// neighbouring pages that fail in different ways says so in one sentence, and "Try again" under
// the mouse asks for them all (the focus back on it when they fail again).
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Page, Request } from "playwright-core";
import { useWorld, type Session } from "../support/browser.ts";
import { assertNoPageErrors, connectedStorage, shown } from "../support/screens.ts";
import { pollUntil, pressAway, settledBox } from "../support/waits.ts";

const { world, open } = useWorld(["--movies", "720", "--shows", "1", "--seed", "11"]);

/** A JSON answer of the fake's home server, asked as the page asks it. */
async function fakeJson(path: string): Promise<Record<string, any>> {
  const server = world().fake.server("home");
  const res = await fetch(`${server.connections[0].uri}${path}`, { headers: { Accept: "application/json", "X-Plex-Token": server.accessToken } });
  assert.equal(res.status, 200, path);
  return ((await res.json()) as { MediaContainer: Record<string, any> }).MediaContainer;
}

/** The movie titles in the grid's order. */
async function movieTitles(): Promise<string[]> {
  const section = (await fakeJson("/library/sections")).Directory.find((d: { type: string }) => d.type === "movie");
  return ((await fakeJson(`/library/sections/${section.key}/all?sort=titleSort:asc`)).Metadata as { title: string }[]).map((m) => m.title);
}

async function movieGrid(): Promise<{ session: Session; page: Page }> {
  const session = await open({ storage: await connectedStorage(world().fake) });
  const { page } = session;
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  await page.getByRole("tab", { name: "Library" }).click();
  await shown(page.locator(".grid-count", { hasText: "720 titles · by title" }));
  await shown(page.locator(".library-grid .card[aria-label]").first());
  return { session, page };
}

/** The grid page starting at `start`, as the fake matches its request. */
const gridPage = (start: number) => ({ target: "home", method: "GET", path: "/library/sections/*", query: { "X-Plex-Container-Start": String(start) } });
const startsAt = (start: number) => (query: [string, string][]) => query.some(([key, value]) => key === "X-Plex-Container-Start" && value === String(start));
/** The fake's log of the requests for the grid page at `start`. */
const requestsFor = async (start: number) =>
  (await world().fake.requests({ server: "home", path: "/library/sections/*", method: "GET" })).filter((r) => startsAt(start)(r.query));
const asked = async (start: number) => (await requestsFor(start)).length;
/** Counts the requests for the grid page at `start` that the page is done with: answered whole,
 *  or given up (the grid drops the requests of pages the view has left). */
function requestsEnded(page: Page, start: number): () => number {
  let count = 0;
  const ended = (request: Request) => {
    if (startsAt(start)([...new URL(request.url()).searchParams])) count += 1;
  };
  page.on("requestfinished", ended);
  page.on("requestfailed", ended);
  return () => count;
}
const scrollTo = (page: Page, top: number) => page.evaluate((y) => document.querySelector(".main-scroll")!.scrollTo(0, y), top);
const card = (page: Page, title: string) => page.locator(".library-grid").getByRole("button", { name: title, exact: true });

test("a page that fails after the view has left it is asked for again when the view comes back", async () => {
  const titles = await movieTitles();
  const { session, page } = await movieGrid();
  const { fake } = world();
  const ended = requestsEnded(page, 600);
  // The last page fails, and its requests are held in the browser until the view has gone back
  // to the top: the failure comes after the view left it however slowly the scroll runs.
  await fake.addFaults({ ...gridPage(600), status: 500 });
  let release = () => {};
  const viewLeft = new Promise<void>((resolve) => (release = resolve));
  const lastPage = (url: URL) => startsAt(600)([...url.searchParams]);
  await page.route(lastPage, async (route) => {
    await viewLeft;
    await route.continue();
  });
  // The page is done with an answer once its fetch has given it and the task after has run:
  // the failure is handled in the promise callbacks that follow, with nothing awaited between.
  await page.evaluate(() => {
    const fetchOfPage = window.fetch;
    const settled = window as unknown as { lastPageSettled: number };
    settled.lastPageSettled = 0;
    window.fetch = (input, init) => {
      const answer = fetchOfPage(input, init);
      if (String(input).includes("X-Plex-Container-Start=600")) {
        answer.finally(() => setTimeout(() => (settled.lastPageSettled += 1), 0)).catch(() => {});
      }
      return answer;
    };
  });
  const askedInPage = page.waitForRequest((request) => lastPage(new URL(request.url())), { timeout: 30_000 });
  await scrollTo(page, 1e6);
  await page.waitForFunction(() => document.querySelector(".main-scroll")!.scrollTop > 0);
  await askedInPage;
  await scrollTo(page, 0);
  await shown(card(page, titles[0]));
  release();
  // The cache asks once more before it gives up: the failure has come once both answers have,
  // sent by the fake and done with in the page.
  await pollUntil(
    async () => (await requestsFor(600)).map((r) => ({ status: r.status, open: r.open })),
    (answers) => answers.length === 2 && answers.every((a) => a.status === 500 && !a.open),
    "the last page asked twice and both answered with its failure",
    30_000,
  );
  await pollUntil(ended, (count) => count === 2, "both requests done with in the page", 30_000);
  await pollUntil(() => page.evaluate(() => (window as unknown as { lastPageSettled: number }).lastPageSettled), (count) => count === 2, "both answers handled in the page", 30_000);
  await page.unroute(lastPage);

  await fake.control("/faults", undefined, "DELETE");
  await scrollTo(page, 1e6);
  // The old grid showed the failure again here and asked for nothing.
  await shown(card(page, titles[719]));
  assert.equal(await page.locator(".library-grid .grid-failure").count(), 0);
  assertNoPageErrors(session);
});

test("neighbouring pages that fail in different ways show one sentence for both, and a click on Try again asks for them again", async () => {
  const titles = await movieTitles();
  const { session, page } = await movieGrid();
  const { fake } = world();
  const withoutTotal = { status: 200, contentType: "application/json", body: JSON.stringify({ MediaContainer: { Metadata: [] } }) };
  await fake.addFaults({ ...gridPage(360), status: 500 }, { ...gridPage(480), ...withoutTotal });
  // The view on the rows where the two pages meet.
  await page.evaluate(() => {
    const area = document.querySelector<HTMLElement>(".main-scroll")!;
    const grid = document.querySelector<HTMLElement>(".library-grid")!;
    const style = getComputedStyle(grid);
    const row = Math.floor(480 / Number(style.getPropertyValue("--columns")));
    const top = grid.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;
    area.scrollTo(0, top + row * parseFloat(style.getPropertyValue("--row-h")) - area.clientHeight / 2);
  });
  // The two pages answer in either order: read the sentence once both have failed.
  const sentence = "These titles could not be loaded: their pages failed in different ways.";
  const failure = page.locator(".library-grid .grid-failure");
  // The old grid gave the first page's reason alone.
  await pollUntil(() => failure.locator(".empty-state p").allInnerTexts(), (texts) => texts.includes(sentence), "the sentence for both failed pages");
  assert.equal(await failure.count(), 1, "one run, one sentence");

  const button = await settledBox(failure.getByRole("button", { name: "Try again" }), "Try again in place");
  const clickTryAgain = () => page.mouse.click(button.x + button.width / 2, button.y + button.height / 2);
  // Asked again while the server still fails, they say so again, the focus back on "Try again".
  const before = await asked(360);
  await pressAway(failure.getByRole("button", { name: "Try again" }), clickTryAgain);
  await page.waitForFunction(() => document.activeElement?.closest(".grid-failure") && document.activeElement.textContent === "Try again");
  assert.ok((await asked(360)) > before, "the click asked the server");

  await fake.control("/faults", undefined, "DELETE");
  const [before360, before480] = [await asked(360), await asked(480)];
  await clickTryAgain();
  await shown(card(page, titles[479]));
  await shown(card(page, titles[480]));
  assert.deepEqual([await asked(360), await asked(480)], [before360 + 1, before480 + 1]);
  assert.equal(await page.locator(".library-grid .grid-failure").count(), 0);
  assertNoPageErrors(session);
});
