// The server's files through the program's scheme: many slow posters arrive side by side and a
// server that stays silent on a few holds none of the rest; posters whose loads WebKit stops stop
// being asked for; and what the server answered is kept on disk for the next start, with no
// token in it, until the sign-in is gone.
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, afterEach, before, test } from "node:test";
import { FakePlexProcess, type LoggedRequest } from "../support/fake-plex.ts";
import { click, connectToFake, eventually, freshHome, launch, steady, type Session } from "./desktop.ts";
import { assertNoFileHolds, closeProgram, postersLoaded, shows } from "./sign-in-traces.ts";

let fake: FakePlexProcess;
let home: ReturnType<typeof freshHome>;
let app: Session | undefined;

before(async () => {
  fake = await FakePlexProcess.start(["--movies", "30", "--shows", "1"]);
});
afterEach(async () => {
  await app?.close().catch(() => {});
  app = undefined;
  await home?.dispose();
  await fake.reset();
});
after(() => fake?.stop());

const transcode = "/photo/:/transcode";
const probeOf = (request: LoggedRequest) => request.query.find(([name]) => name === "probe")?.[1];

/** Connected to the fake's home server, its first screen's own requests answered. */
async function connected(): Promise<number> {
  home = freshHome();
  app = await launch({ env: home.env });
  await connectToFake(app, fake);
  await shows(app, "Movies");
  // The page has nothing under way (its requests settled, every image in view loaded or failed:
  // lazy ones further down are never asked for) and the fake has sent every answer, twice
  // running: the slow posters below then have the server's connections to themselves.
  const pageQuiet = () =>
    app!.executeAsync<boolean>(
      `const done = arguments[0];
       const inView = (img) => {
         const r = img.getBoundingClientRect();
         return r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
       };
       setTimeout(() => done(window.__lumaretPlayback.quiet() && [...document.images].filter(inView).every((img) => img.complete)), 0);`,
    );
  await eventually("the first screen's requests and artwork answered", async () => {
    if (!(await pageQuiet())) return undefined;
    const last = await fake.answered();
    return (await pageQuiet()) && (await fake.lastRequest()) === last ? true : undefined;
  }, 120);
  return fake.lastRequest();
}

/** Puts `count` posters of the server on the page through the scheme, marked `probe` for the fake. */
async function showPosters(probe: string, count: number): Promise<void> {
  const server = fake.server("home");
  await app!.execute(
    `const [machine, probe, count] = arguments;
     const box = document.createElement("div");
     box.id = "probe-" + probe;
     for (let i = 0; i < count; i++) {
       const img = document.createElement("img");
       img.dataset.state = "loading";
       img.onload = () => (img.dataset.state = "loaded");
       img.onerror = () => (img.dataset.state = "failed");
       img.src = "plex-server://" + machine + "/photo/:/transcode?url=" + encodeURIComponent("/probe/" + probe + "/" + i + "/" + Date.now()) + "&width=40&height=60&probe=" + probe;
       box.append(img);
     }
     document.body.append(box);`,
    server.machineIdentifier,
    probe,
    count,
  );
}

const states = (probe: string) =>
  app!.execute<string[]>(`return [...document.querySelectorAll("#probe-${probe} img")].map((img) => img.dataset.state);`);

const asked = async (since: number, probe: string) =>
  (await fake.requests({ server: "home", path: transcode, since })).filter((r) => probeOf(r) === probe);

test("slow posters arrive side by side, and two the server never answers hold none of the rest", async () => {
  const since = await connected();
  // The silent two get a line of a head that never ends every few seconds until the rest are
  // shown, so the program's bound on a silent answer cannot run out first on a slow machine.
  const [silentRule] = await fake.addFaults(
    { target: "home", path: transcode, query: { probe: "silent" }, stall: "head", murmurMs: 2000 },
    { target: "home", path: transcode, query: { probe: "slow" }, delayMs: 3000 },
  ) as { id: number }[];
  await showPosters("silent", 2);
  await eventually("the two silent posters asked for", async () => ((await asked(since, "silent")).filter((r) => r.open).length === 2 ? true : undefined));
  await showPosters("slow", 8);

  // As many at once as the web view asks for plain addresses: six per server, four beside the silent two.
  const most = { open: 0 };
  await eventually("four slow posters asked for at once beside the silent two", async () => {
    most.open = Math.max(most.open, (await asked(since, "slow")).filter((r) => r.open).length);
    return most.open >= 4 && (await asked(since, "silent")).every((r) => r.open) ? true : undefined;
  }, 30);
  await eventually("every slow poster shown while the silent two are still held", async () => {
    const shown = (await states("slow")).every((s) => s === "loaded");
    return shown ? true : undefined;
  }, 45);
  const silent = await asked(since, "silent");
  assert.ok(silent.every((r) => r.open), "the silent two are still held by the server when the rest are shown");
  assert.deepEqual(await states("silent"), ["loading", "loading"]);

  // A silent answer fails after a bound, as a broken image.
  await fake.control(`/faults/${silentRule.id}`, undefined, "DELETE");
  await eventually("the silent two given up", async () => ((await states("silent")).every((s) => s === "failed") ? true : undefined), 60);
  await eventually("the silent two let go at the server", async () => ((await asked(since, "silent")).every((r) => !r.open) ? true : undefined), 30);
});

test("posters the page stops loading stop being asked for", async () => {
  const since = await connected();
  // A line of a head that never ends every two seconds: the program's bound on a silent answer
  // cannot let go of them, only the stopped load can.
  await fake.addFaults({ target: "home", path: transcode, query: { probe: "gone" }, stall: "head", murmurMs: 2000 });
  await showPosters("gone", 2);
  await eventually("the two posters asked for", async () => ((await asked(since, "gone")).filter((r) => r.open).length === 2 ? true : undefined));

  // WebKit stops the page's loads (as when it leaves a page), while the server stays named.
  await app!.execute("window.stop();");
  await eventually("the server no longer asked for them", async () => ((await asked(since, "gone")).every((r) => !r.open) ? true : undefined), 10);
});

const keptFolder = () => join(home.env.XDG_CACHE_HOME, "tv.lumaret.desktop", "server-files");
const keptFiles = () => (existsSync(keptFolder()) ? readdirSync(keptFolder()) : []);

test("a second start shows the posters from disk, with no token kept, and Sign out forgets them", async () => {
  const startedAt = await fake.lastRequest();
  await connected();
  const tokens = { "the account token": (await app!.value("secret_get", { key: "account-token" })) as string, "the server's token": fake.server("home").accessToken };
  await click(app!, 'nav[aria-label="Main navigation"] .tab', "Movies");
  await click(app!, ".section-tab", "Library");
  // The grid draws its cards in a few steps: the set that stays the same twice running.
  const first = await steady("the grid's posters loaded", () => postersLoaded(app!));
  const keyOf = (query: [string, string][]) => JSON.stringify(query);
  const kept = new Set(first.map((src) => keyOf([...new URL(src).searchParams])));
  const askedFirst = new Set((await fake.requests({ server: "home", path: transcode, since: startedAt })).map((r) => keyOf(r.query)));
  assert.deepEqual([...kept].filter((key) => !askedFirst.has(key)), [], "the grid's posters as the server was asked for them on the first start");
  await closeProgram(app!);
  assert.ok(keptFiles().length >= first.length, `posters kept on disk (${keptFiles().length} files)`);
  assertNoFileHolds(home.env, tokens, "with the posters kept");

  const since = await fake.lastRequest();
  app = await launch({ env: home.env });
  await shows(app, "Movies");
  await click(app, 'nav[aria-label="Main navigation"] .tab', "Movies");
  await click(app, ".section-tab", "Library");
  const second = await steady("the grid's posters loaded", () => postersLoaded(app!), (shown) => shown.length >= first.length);
  assert.deepEqual(first.filter((src) => !second.includes(src)), [], "posters of the first start not shown on the second");
  // The home hero draws its titles anew at each start, so only the grid's posters are the same twice.
  const askedAgain = (await fake.requests({ server: "home", path: transcode, since })).filter((r) => kept.has(keyOf(r.query)));
  assert.deepEqual(askedAgain.map((r) => r.query), [], "posters of the first start asked of the server on the second");

  await click(app, "button.account-btn");
  await click(app, ".menu-item", "Sign out");
  await shows(app, "Connect to a server manually");
  await eventually("the kept posters forgotten", async () => (keptFiles().length === 0 ? true : undefined), 30);
  await closeProgram(app);
  assert.deepEqual(keptFiles(), [], "files kept after signing out and ending the program");
  assertNoFileHolds(home.env, tokens, "after signing out");
});
