// What the library screens show where the main walk-through does not go, against the fake: a
// failure set on the fake (an error, or an answer that is no list) says what failed and offers
// "Try again", which recovers, while what is already shown stays (a later hub or grid page says
// so where its titles would stand, and is filled there, the focus on its first title); the
// server's calendar dates are the same day in every time zone; the sort button names the list's
// direction.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Locator, Page } from "playwright-core";
import { useWorld, type Session } from "../support/browser.ts";
import { assertNoPageErrors, connectedStorage, heading, shown } from "../support/screens.ts";
import { pageTime, settledBox } from "../support/waits.ts";

const { world, open } = useWorld(["--movies", "150", "--shows", "8", "--seed", "11"]);

const serverError = "The Plex server reported an error (500).";
const unreadable = "The server's answer could not be read as a page of titles.";
/** Answers that carry no list: a failed page, never an empty list that ends the one shown. */
const junkAnswers = [
  { name: "a proxy's web page", fault: { status: 200, contentType: "text/html", body: "<!doctype html><title>Sign in to the network</title>" } },
  { name: "a container without a total", fault: { status: 200, contentType: "application/json", body: JSON.stringify({ MediaContainer: { Metadata: [] } }) } },
  // `size` counts the page's own titles; only a first page's may stand for the list's total.
  { name: "a later container with only its own size", fault: { status: 200, contentType: "application/json", body: JSON.stringify({ MediaContainer: { size: 0, Metadata: [] } }) } },
];
const requests = (filter: Parameters<ReturnType<typeof world>["fake"]["requests"]>[0]) => world().fake.requests({ server: "home", ...filter });
const clearFaults = () => world().fake.control("/faults", undefined, "DELETE");

async function connected(options: { timezoneId?: string } = {}): Promise<Session> {
  const session = await open({ storage: await connectedStorage(world().fake), ...options });
  await shown(session.page.getByRole("heading", { name: "Continue Watching" }));
  return session;
}

/** The failure as the user meets it: its sentence and a "Try again" button. */
async function failure(within: Locator | Page, sentence = serverError): Promise<Locator> {
  const box = await shown(within.locator(".empty-state", { hasText: sentence }));
  await shown(box.getByRole("button", { name: "Try again" }));
  return box;
}

/** A JSON answer of the fake's home server, asked as the page asks it. */
async function fakeJson(path: string): Promise<Record<string, any>> {
  const server = world().fake.server("home");
  const res = await fetch(`${server.connections[0].uri}${path}`, { headers: { Accept: "application/json", "X-Plex-Token": server.accessToken } });
  assert.equal(res.status, 200, path);
  return ((await res.json()) as { MediaContainer: Record<string, any> }).MediaContainer;
}

async function firstOfSection(type: "movie" | "show"): Promise<Record<string, any>> {
  const section = (await fakeJson("/library/sections")).Directory.find((d: { type: string }) => d.type === type);
  return (await fakeJson(`/library/sections/${section.key}/all?sort=titleSort:asc`)).Metadata[0];
}

async function openFirstOfLibrary(page: Page, tab: "Movies" | "TV Shows"): Promise<void> {
  await page.getByRole("button", { name: tab, exact: true }).click();
  await page.getByRole("tab", { name: "Library" }).click();
  await page.locator(".library-grid .card").first().click();
}

const hubFailures = [{ name: "an error", fault: { status: 500 }, sentence: serverError }, ...junkAnswers.map((junk) => ({ ...junk, sentence: unreadable }))];
for (const { name, fault, sentence } of hubFailures) test(`a later hub page that answers ${name} shows below the cards already loaded, is not asked again by itself, and Try again loads it`, async () => {
  const session = await connected();
  const { page } = session;
  const { fake } = world();
  await page.getByRole("button", { name: "Recently Added Movies" }).click();
  await shown(heading(page, "Recently Added Movies"));
  await shown(page.locator(".hub-screen .card").nth(71));

  await fake.addFaults({ target: "home", path: "/hubs/items", ...fault });
  const since = await fake.lastRequest();
  await page.evaluate(() => document.querySelector(".main-scroll")!.scrollTo(0, 1e6));
  const box = await failure(page.locator(".hub-screen"), sentence);
  const grid = await settledBox(page.locator(".hub-screen .card-grid"), "the loaded cards in place");
  const placed = await settledBox(box, "the failure in place");
  assert.ok(placed.y >= grid.y + grid.height, "the failure stands below the loaded cards");
  assert.equal(await page.locator(".hub-screen .card").count(), 72);
  const asked = async () => (await requests({ path: "/hubs/items", method: "GET", since })).length;
  const askedAtFailure = await asked();
  // The old screen asked for the page again about twice a second while its marker stayed in view.
  await pageTime(page, 3000);
  assert.equal(await asked(), askedAtFailure, "the failed page is not asked for again by itself");

  await clearFaults();
  await box.getByRole("button", { name: "Try again" }).click();
  await shown(page.locator(".hub-screen .card").nth(143));
  assert.equal(await page.locator(".hub-screen .empty-state").count(), 0);
  // The button went away with its sentence: the focus stays where it was, on the first title that came back.
  assert.ok(await page.locator(".hub-screen .card").nth(72).evaluate((card) => card === document.activeElement), "the first new title has the focus");
  assertNoPageErrors(session);
});

test("a hub whose first page fails says so in place of its titles, and Try again gives the focus to the first of them", async () => {
  const session = await connected();
  const { page } = session;
  await world().fake.addFaults({ target: "home", path: "/hubs/items", status: 500 });
  await page.getByRole("button", { name: "Recently Added Movies" }).click();
  const box = await failure(page.locator(".hub-screen"));

  await clearFaults();
  await box.getByRole("button", { name: "Try again" }).click();
  await shown(page.locator(".hub-screen .card").first());
  assert.ok(await page.locator(".hub-screen .card").first().evaluate((title) => title === document.activeElement), "the first title has the focus");
  assertNoPageErrors(session);
});

test("a movie section whose sections list fails says so, not that the server has no movie libraries, and Try again opens it", async () => {
  await world().fake.addFaults({ target: "home", method: "GET", path: "/library/sections", status: 500 });
  const session = await connected();
  const { page } = session;
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  const box = await failure(page);
  assert.equal(await page.getByText("This server has no movie libraries you can access.").count(), 0);

  await clearFaults();
  await box.getByRole("button", { name: "Try again" }).click();
  await shown(page.getByRole("tab", { name: "Discover" }));
  await page.getByRole("tab", { name: "Library" }).click();
  await shown(page.locator(".grid-count", { hasText: "150 titles" }));
  assertNoPageErrors(session);
});

const firstPageFailures = [{ name: "fails", fault: { status: 500 }, sentence: serverError }, { name: "answers a proxy's web page", fault: junkAnswers[0].fault, sentence: unreadable }];
for (const { name, fault, sentence } of firstPageFailures) test(`a section grid whose first page ${name} says so in place of the grid, and Try again draws its posters`, async () => {
  const session = await connected();
  const { page } = session;
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  await shown(page.getByRole("tab", { name: "Discover" }));
  await world().fake.addFaults({ target: "home", method: "GET", path: "/library/sections/*", query: { "X-Plex-Container-Start": "0" }, ...fault });
  await page.getByRole("tab", { name: "Library" }).click();
  const box = await failure(page.locator(".library-browser"), sentence);
  assert.equal(await page.getByText("Nothing matches").count(), 0);

  await clearFaults();
  await box.getByRole("button", { name: "Try again" }).click();
  await shown(page.locator(".grid-count", { hasText: "150 titles" }));
  await shown(page.locator(".library-grid .grid-row:first-child .card-cover img.artwork.ready").first());
  assert.ok(await page.locator(".library-grid .card").first().evaluate((title) => title === document.activeElement), "the first title has the focus");
  assertNoPageErrors(session);
});

const laterGridFailures = [{ name: "an error", fault: { status: 500 }, sentence: serverError }, ...junkAnswers.map((junk) => ({ ...junk, sentence: unreadable }))];
for (const { name, fault, sentence } of laterGridFailures) test(`a later grid page that answers ${name} says so where its titles stand, keeps the loaded grid and its count, and Try again fills its rows in place`, async () => {
  const section = (await fakeJson("/library/sections")).Directory.find((d: { type: string }) => d.type === "movie");
  /** The titles of the second page. */
  const secondTitles = ((await fakeJson(`/library/sections/${section.key}/all?sort=titleSort:asc`)).Metadata as { title: string }[]).slice(120).map((m) => m.title);
  const session = await connected();
  const { page } = session;
  const { fake } = world();
  const scrollTo = (top: number) => page.evaluate((y) => document.querySelector(".main-scroll")!.scrollTo(0, y), top);
  const scrolled = () => page.evaluate(() => document.querySelector(".main-scroll")!.scrollTop);
  const secondPage = { target: "home", method: "GET", path: "/library/sections/*", query: { "X-Plex-Container-Start": "120" } };
  const askedSecond = async (since: number) =>
    (await requests({ path: "/library/sections/*", method: "GET", since })).filter((r) => r.query.some(([key, value]) => key === "X-Plex-Container-Start" && value === "120")).length;
  const count = page.locator(".grid-count");
  const cards = page.locator(".library-grid .card[aria-label]");
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  await page.getByRole("tab", { name: "Library" }).click();
  await shown(page.locator(".grid-count", { hasText: "150 titles · by title" }));

  await fake.addFaults({ ...secondPage, ...fault });
  const since = await fake.lastRequest();
  await scrollTo(1e6);
  // The old grid read "0 titles" and "Nothing matches" here, or kept blank placeholders without a word.
  const box = await failure(page.locator(".library-grid"), sentence);
  assert.equal(await count.innerText(), "150 titles · by title");
  assert.equal(await page.getByText("Nothing matches").count(), 0);
  assert.ok((await cards.count()) > 0, "the rows of the first page stay");
  assert.equal(await page.locator(".library-grid .grid-placeholder").count(), 0, "no blank placeholder stands for the failed titles");
  // The cache's own retry included, as many asks as it took to fail.
  const askedAtFailure = await askedSecond(since);
  // Rows that come and go near the failed page do not ask for it again by themselves.
  await scrollTo((await scrolled()) - 600);
  await pageTime(page, 500);
  await scrollTo(1e6);
  await shown(box);
  await pageTime(page, 1000);
  assert.equal(await askedSecond(since), askedAtFailure, "the failed page waits for Try again");

  await clearFaults();
  // From the last title loaded, Tab reaches "Try again" (each scrolling to what it focuses).
  await cards.last().focus();
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Try again");
  // The mouse's click at the button asks for the page where it stands: the rows drawn after the
  // sentence took the old grid's clicks, and nothing was asked.
  const button = await settledBox(box.getByRole("button", { name: "Try again" }), "Try again in place");
  const before = await scrolled();
  await page.mouse.click(button.x + button.width / 2, button.y + button.height / 2);
  await shown(page.locator(".library-grid").getByRole("button", { name: secondTitles[0], exact: true }));
  assert.equal(await page.locator(".library-grid .grid-failure").count(), 0);
  assert.equal(await scrolled(), before, "the rows are filled where the user is");
  assert.equal(await askedSecond(since), askedAtFailure + 1);
  assert.equal(await count.innerText(), "150 titles · by title");
  // The focus stays where the button was: on the first title that came back in view.
  const focused = await page.evaluate(() => {
    const active = document.activeElement!;
    const box = active.getBoundingClientRect();
    return { card: active.matches(".library-grid .card"), title: active.getAttribute("aria-label"), inView: box.bottom > 0 && box.top < innerHeight };
  });
  assert.ok(focused.card && focused.inView && secondTitles.includes(focused.title!), JSON.stringify(focused));
  assertNoPageErrors(session);
});

test("a person screen whose sections list fails says so instead of loading for ever, and Try again shows the filmography", async () => {
  await world().fake.addFaults({ target: "home", method: "GET", path: "/library/sections", status: 500 });
  const session = await connected();
  const { page } = session;
  await page.locator(".shelf", { has: page.getByRole("heading", { name: "Recently Added Movies" }) }).locator(".card").first().click();
  const person = page.locator(".person-card:not(:disabled)").first();
  const name = (await (await shown(person.locator(".person-name"))).innerText()).trim();
  await person.click();
  await shown(heading(page, name));
  const box = await failure(page.locator(".person-screen"));
  assert.equal(await page.locator(".person-screen .page-loader").count(), 0);

  await clearFaults();
  await box.getByRole("button", { name: "Try again" }).click();
  await shown(page.getByRole("heading", { name: "Movies", exact: true }));
  assert.ok((await page.locator(".person-screen .card").count()) > 0);
  assert.ok(await page.locator(".person-screen .card").first().evaluate((title) => title === document.activeElement), "the first title has the focus");
  assertNoPageErrors(session);
});

test("a season's episodes that fail to load say so with Try again; Space on an episode row plays it", async () => {
  const show = await firstOfSection("show");
  const seasons = (await fakeJson(`/library/metadata/${show.ratingKey}/children`)).Metadata as { ratingKey: string }[];
  await world().fake.addFaults(...seasons.map((season) => ({ target: "home", path: `/library/metadata/${season.ratingKey}/children`, status: 500 })));
  const session = await connected();
  const { page } = session;
  await openFirstOfLibrary(page, "TV Shows");
  await shown(heading(page, show.title));
  const list = await shown(page.locator(".episode-list"));
  const box = await failure(list);
  assert.equal(await list.locator(".page-loader").count(), 0);

  await clearFaults();
  await box.getByRole("button", { name: "Try again" }).click();
  const row = await shown(list.locator(".episode-row").first());
  assert.ok(await row.evaluate((episode) => episode === document.activeElement), "the first episode has the focus");
  const scrolled = () => page.evaluate(() => document.querySelector(".main-scroll")!.scrollTop);
  const before = await scrolled();
  await row.focus();
  await page.keyboard.press("Space");
  // The browser preview has no player: playing says so, where the desktop program would play.
  await shown(page.locator(".toast", { hasText: "Video playback is available in the Lumaret desktop app." }));
  assert.equal(await scrolled(), before, "Space plays and does not scroll the page");
  await shown(page.getByRole("heading", { name: "Episodes" }));
  assertNoPageErrors(session);
});

const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
/** "2019-05-03" as the page's en-US reader sees that day: "May 3, 2019". */
const dayText = (date: string) => {
  const [year, month, day] = date.split("-").map(Number);
  return `${months[month - 1]} ${day}, ${year}`;
};

// Pago Pago is 11 hours behind UTC, where a date read as midnight UTC falls on the day before;
// Kiritimati is 14 hours ahead.
for (const timezoneId of ["Pacific/Pago_Pago", "Pacific/Kiritimati"]) {
  test(`in ${timezoneId} release and air dates show the server's own day`, async () => {
    const movie = await firstOfSection("movie");
    const show = await firstOfSection("show");
    const episodes = (await fakeJson(`/library/metadata/${show.ratingKey}/allLeaves`)).Metadata as Record<string, any>[];
    const session = await connected({ timezoneId });
    const { page } = session;
    const about = (label: string) => page.locator(".about-line", { has: page.locator("dt", { hasText: new RegExp(`^${label}$`) }) }).locator("dd");

    await openFirstOfLibrary(page, "Movies");
    await shown(about("Released"));
    assert.equal(await about("Released").innerText(), dayText(movie.originallyAvailableAt));

    await openFirstOfLibrary(page, "TV Shows");
    await shown(about("Premiered"));
    assert.equal(await about("Premiered").innerText(), dayText(show.originallyAvailableAt));
    const row = await shown(page.locator(".episode-row").first());
    const title = (await row.getAttribute("aria-label"))!;
    const number = Number(await row.locator(".episode-number").innerText());
    const episode = episodes.find((e) => e.title === title && e.index === number)!;
    assert.ok(episode, `the fake has the episode ${title}`);
    assert.ok((await row.locator(".episode-meta").innerText()).split(" · ").includes(dayText(episode.originallyAvailableAt)));

    await row.press("Enter");
    await shown(heading(page, title));
    const facts = (await page.locator(".detail-hero .facts-line .fact").allInnerTexts()).map((fact) => fact.replace(/^·/, "").trim());
    assert.ok(facts.includes(dayText(episode.originallyAvailableAt)), facts.join(" | "));
    assertNoPageErrors(session);
  });
}

test("the sort button names the direction the list has, also for a sort kept without one", async () => {
  const section = (await fakeJson("/library/sections")).Directory.find((d: { type: string }) => d.type === "movie");
  const titles = async (sort: string) =>
    ((await fakeJson(`/library/sections/${section.key}/all?sort=${sort}&X-Plex-Container-Start=0&X-Plex-Container-Size=3`)).Metadata as { title: string }[]).map((m) => m.title);
  const settings = { state: { libraryViews: { [section.key]: { sort: "titleSort", filters: {} } } }, version: 2 };
  const session = await open({ storage: { ...(await connectedStorage(world().fake)), "lumaret.settings": JSON.stringify(settings) } });
  const { page } = session;
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  await page.getByRole("tab", { name: "Library" }).click();
  const firstTitles = async () => {
    await shown(page.locator(".library-grid .card[aria-label]").nth(2));
    return page.locator(".library-grid .card[aria-label]").evaluateAll((cards) => cards.slice(0, 3).map((card) => card.getAttribute("aria-label")));
  };

  await shown(page.getByRole("button", { name: "Ascending" }));
  assert.deepEqual(await firstTitles(), await titles("titleSort:asc"));
  await page.getByRole("button", { name: "Ascending" }).click();
  await shown(page.getByRole("button", { name: "Descending" }));
  await page.waitForFunction((first) => document.querySelector(".library-grid .card")?.getAttribute("aria-label") === first, (await titles("titleSort:desc"))[0]);
  assert.deepEqual(await firstTitles(), await titles("titleSort:desc"));
  assertNoPageErrors(session);
});

test("a section kept on another sort reads that sort's words from the start, before the section's definitions come", async () => {
  const session = await connected();
  const { page } = session;
  const { fake } = world();
  const count = page.locator(".grid-count");
  const sortWords = page.getByRole("button", { name: "Sort by" }).locator(".select-value");
  const openLibrary = async () => {
    await page.getByRole("button", { name: "Movies", exact: true }).click();
    await page.getByRole("tab", { name: "Library" }).click();
    await shown(page.locator(".library-grid .card[aria-label]").first());
  };
  await openLibrary();
  // The Filter button is enabled once the definitions have come, and with them the server's sorts.
  await shown(page.locator(".library-toolbar button:enabled", { hasText: /^Filter$/ }));
  await page.getByRole("button", { name: "Sort by" }).click();
  await page.getByRole("menuitemcheckbox", { name: "Release Date" }).click();
  await shown(page.locator(".grid-count", { hasText: "150 titles · by release date" }));

  // After a restart the definitions come only after the first view's posters; here 15 s later still.
  await fake.addFaults({ target: "home", method: "GET", path: "/library/sections/*", query: { includeMeta: "1" }, delayMs: 15_000 });
  await page.reload();
  await openLibrary();
  assert.ok(await page.getByRole("button", { name: "Filter" }).isDisabled(), "the definitions have not come");
  assert.deepEqual([await sortWords.innerText(), await count.innerText()], ["Release Date", "150 titles · by release date"]);

  // A sort kept without its words (as before they were kept with it) is named by none until they come.
  await page.evaluate(() => {
    const settings = JSON.parse(localStorage.getItem("lumaret.settings")!);
    for (const view of Object.values<{ sortTitle?: string }>(settings.state.libraryViews)) delete view.sortTitle;
    localStorage.setItem("lumaret.settings", JSON.stringify(settings));
  });
  await page.reload();
  await openLibrary();
  assert.ok(await page.getByRole("button", { name: "Filter" }).isDisabled(), "the definitions have not come");
  assert.deepEqual([await sortWords.innerText(), await count.innerText()], ["", "150 titles"]);
  await shown(page.locator(".grid-count", { hasText: "150 titles · by release date" }));
  assert.equal(await sortWords.innerText(), "Release Date");
  assertNoPageErrors(session);
});
