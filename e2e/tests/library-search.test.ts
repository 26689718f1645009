// The search screen against the fake with its faults: a failure and its retry, a search without
// hits, results that stay under their own words while the next ones load, and the idle view's
// shelves asked only while nothing is searched.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Page } from "playwright-core";
import { useWorld, type Session } from "../support/browser.ts";
import { assertNoPageErrors, connectedStorage, shown } from "../support/screens.ts";

const { world, open } = useWorld(["--movies", "60", "--shows", "4", "--seed", "11"]);

async function searching(): Promise<{ session: Session; page: Page }> {
  const session = await open({ storage: await connectedStorage(world().fake) });
  const { page } = session;
  await shown(page.getByRole("tablist", { name: "Featured titles" }));
  await page.keyboard.press("Control+k");
  await shown(page.getByRole("textbox", { name: "Search" }));
  return { session, page };
}

const searchesFor = async (text: string, since: number) =>
  (await world().fake.requests({ server: "home", path: "/hubs/search", since })).filter((r) => r.query.some(([k, v]) => k === "query" && v === text));

async function eventually(what: string, check: () => Promise<boolean>): Promise<void> {
  const until = Date.now() + 15_000;
  while (!(await check())) {
    if (Date.now() > until) throw new Error(`${what} did not happen`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test("a failed search says what failed and tries again; a search without hits says so under its own words", async () => {
  const { session, page } = await searching();
  const { fake } = world();
  const field = page.getByRole("textbox", { name: "Search" });
  await fake.addFaults({ target: "home", path: "/hubs/search", status: 500 });
  await field.fill("sec");
  await shown(page.getByText("The Plex server reported an error (500)."));
  await fake.control("/faults", undefined, "DELETE");
  await page.getByRole("button", { name: "Try again" }).click();
  await shown(page.getByRole("heading", { name: "Top results" }));
  // The button went away with its sentence: the focus it had is on the first result.
  assert.ok(await page.locator(".search-results .card").first().evaluate((title) => title === document.activeElement), "the first result has the focus");

  await field.fill("zzqx");
  await shown(page.getByRole("heading", { name: "No results for “zzqx”" }));
  await shown(page.getByText("Check the spelling, or search for an actor, director or episode title."));

  // While the next answer is held, the empty answer stays under the words it was found for.
  const since = await fake.lastRequest();
  await fake.addFaults({ target: "home", path: "/hubs/search", query: { query: "zzqy" }, stall: "head" });
  await field.fill("zzqy");
  await eventually("the search for zzqy reaching the server", async () => (await searchesFor("zzqy", since)).length > 0);
  await shown(page.getByRole("heading", { name: "No results for “zzqx”" }));
  assert.equal(await page.getByRole("heading", { name: "No results for “zzqy”" }).count(), 0);
  await fake.control("/faults", undefined, "DELETE");
  await shown(page.getByRole("heading", { name: "No results for “zzqy”" }));
  assertNoPageErrors(session);
});

test("the idle view's shelves are asked again only once the field is empty", async () => {
  const { session, page } = await searching();
  const { fake } = world();
  await page.getByRole("textbox", { name: "Search" }).fill("sec");
  await shown(page.getByRole("heading", { name: "Top results" }));
  const since = await fake.lastRequest();
  await page.locator(".search-results .card").first().click({ button: "right" });
  await page.getByRole("menuitem", { name: /^Mark (un)?watched$/ }).click();
  await shown(page.locator(".toast", { hasText: /^Marked “/ }));
  // The change refetches what is shown: the results, not the shelves of the idle view.
  await eventually("the results asked again", async () => (await searchesFor("sec", since)).length > 0);
  const cleared = await fake.lastRequest();
  await page.getByRole("button", { name: "Clear search" }).click();
  await shown(page.getByRole("heading", { name: "Recently Added Movies" }));
  await eventually("the idle view's shelves asked again", async () => (await fake.requests({ server: "home", method: "GET", path: "/hubs", since })).length > 0);
  const shelves = await fake.requests({ server: "home", method: "GET", path: "/hubs", since });
  assert.ok(shelves.every((r) => r.seq > cleared), "the home hubs were asked while a text was searched");
  assertNoPageErrors(session);
});
