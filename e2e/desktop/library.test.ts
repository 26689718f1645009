// Browsing in the real program: home, the movie section's grid, a movie's screen and marking it
// watched, with every request going through the native HTTP bridge to the fake server.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { FakePlexProcess, headerOf } from "../support/fake-plex.ts";
import { connectToFake, eventually, freshHome, launch, type Session } from "./desktop.ts";

const home = freshHome();
let fake: FakePlexProcess;
let app: Session;

/** Finds an element by CSS selector and, optionally, its text; answers its WebDriver id. */
async function element(css: string, text?: RegExp): Promise<string> {
  return eventually(`${css}${text ? ` ${text}` : ""} on screen`, async () => {
    const found = (await app.command("POST", "/elements", { using: "css selector", value: css })) as Record<string, string>[];
    for (const entry of found) {
      const id = Object.values(entry)[0];
      if (!text || text.test((await app.command("GET", `/element/${id}/text`)) as string)) return id;
    }
    return undefined;
  });
}

/** Clicks it once nothing covers it any more (the splash's arrival, a shelf's transition). */
async function click(css: string, text?: RegExp): Promise<void> {
  await eventually(`a click on ${css}`, async () => {
    await app.command("POST", `/element/${await element(css, text)}/click`, {});
    return true;
  });
}

before(async () => {
  fake = await FakePlexProcess.start(["--movies", "60", "--shows", "4"]);
  app = await launch({ env: home.env });
  await connectToFake(app, fake);
});

after(async () => {
  await app?.close();
  await fake?.stop();
  await home.dispose();
});

test("home, the movie grid, a movie and marking it watched, through the native HTTP bridge", async () => {
  await element('[role="tablist"][aria-label="Featured titles"]');
  await element(".shelf h2", /^Continue Watching$/);
  await click(".top-bar .tab", /^Movies$/);
  await click(".section-tab", /^Library$/);
  await element(".grid-count", /^60 titles · by title$/);
  await click(".library-grid .card");
  await element(".about-panel h2", /^About$/);
  const since = await fake.lastRequest();
  await click(".detail-actions button", /^Mark watched$/);
  await element(".toast", /^Marked “.+” watched$/);
  await element(".detail-actions button", /^Watched$/);

  const [scrobble] = await fake.requests({ server: "home", since, mutation: 1 });
  assert.equal(scrobble.path, "/:/scrobble");
  assert.equal(headerOf(scrobble, "Origin"), undefined, "no browser origin: the native bridge made the request");
  assert.equal(headerOf(scrobble, "X-Plex-Product"), "Lumaret");
  const browsed = await fake.requests({ server: "home", path: "/library/sections/1/all" });
  assert.ok(browsed.length > 0 && browsed.every((r) => r.method === "GET" && headerOf(r, "Origin") === undefined));
});

// The control that had the focus is gone once "Try again" is pressed, so WebKit, which rings a
// focus moved by script only after a ringed one, would leave the title that takes it unringed.
const retries = [
  { section: "Movies", id: 1, how: "Enter" as const, ringed: true },
  { section: "TV Shows", id: 2, how: "pointer" as const, ringed: false },
];
for (const { section, id, how, ringed } of retries)
  test(`after Try again by ${how === "Enter" ? "a key" : "the pointer"} on ${section}' categories, the first title takes the focus, ${ringed ? "" : "not "}ringed`, async () => {
    await fake.addFaults({ target: "home", path: `/library/sections/${id}/genre`, status: 500 });
    await click(".top-bar .tab", new RegExp(`^${section}$`));
    await click(".section-tab", /^Categories$/);
    const retry = await element(".empty-state button", /Try again/);
    await fake.control("/faults", undefined, "DELETE");
    if (how === "Enter") await app.command("POST", `/element/${retry}/value`, { text: "\uE007" });
    else await app.command("POST", `/element/${retry}/click`, {});
    const focused = await eventually("a title taking the focus", () =>
      app.execute<{ title: string; ringed: boolean } | null>(
        `const at = document.activeElement;
         return at?.matches(".card") ? { title: at.getAttribute("aria-label") ?? at.textContent, ringed: at.matches(":focus-visible") } : null;`,
      ).then((at) => at ?? undefined),
    );
    assert.equal(focused.ringed, ringed, `the focus on “${focused.title}” ${ringed ? "shows no ring" : "is ringed after a pointer press"}`);
  });
