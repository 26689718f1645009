// The server's artwork through the program's scheme, in the real program, against the web view's
// own pace measured in the same run. The fake server answers each poster after a set time.
// (a) the posters of the Movies grid's first screen put on the page at once through the scheme,
//     against the same posters at once as plain signed addresses in the same web view, each asked
//     anew (nothing either side kept answers them);
// (b) the grid's fill on a second start (what the first kept on disk) against the first start's.
// Each turn is a fresh home: a first start, then a second start of the same home.
// Run inside scripts/with-session.sh, from e2e/ (its packages), with LUMARET_BIN naming the program:
//   node --import tsx ../bench/server-files/server_files_bench.mts
import { FakePlexProcess } from "../../e2e/support/fake-plex.ts";
import { click, eventually, freshHome, launch, type Session } from "../../e2e/desktop/desktop.ts";
import { closeProgram, shows, typeInto } from "../../e2e/desktop/sign-in-traces.ts";

const TURNS = Number(process.env.BENCH_ROUNDS ?? 3);
/** How long the server takes over each poster. */
const POSTER_MS = 1000;
/** A fill that takes longer has failed: far above what a slow machine takes. */
const FILL_SECONDS = 120;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value: number) => `${value.toFixed(0)} ms`;
const spread = (values: number[]) => `${ms(median(values))} (${values.map((v) => v.toFixed(0)).join(", ")})`;

/** Waits until the fake has answered every request since `since`. */
async function fakeIdle(fake: FakePlexProcess, since: number): Promise<void> {
  await eventually("the fake idle", async () => ((await fake.requests({ since })).every((r) => !r.open) ? true : undefined), FILL_SECONDS);
}

/**
 * Opens the Movies library and times its first screen of posters (the cards the grid draws: the
 * rows in view and the few below): from the first poster on the page until every one has loaded.
 * Answers the time and the posters' addresses.
 */
async function gridFill(app: Session): Promise<{ ms: number; posters: string[] }> {
  await app.execute(
    `window.__fill = new Promise((resolve) => {
       let first = 0;
       const look = () => {
         const posters = [...document.querySelectorAll(".card img")].filter((img) => img.src.includes("/photo/:/transcode"));
         if (posters.length > 0 && !first) first = performance.now();
         if (posters.length > 0 && posters.every((img) => img.complete && img.naturalWidth > 0)) {
           resolve({ ms: performance.now() - first, posters: posters.map((img) => img.src) });
         } else requestAnimationFrame(look);
       };
       requestAnimationFrame(look);
     });`,
  );
  await click(app, 'nav[aria-label="Main navigation"] .tab', "Movies");
  await click(app, ".section-tab", "Library");
  return app.executeAsync(`const done = arguments[0]; window.__fill.then(done);`);
}

/**
 * Puts images of these addresses on the page all at once; answers the time until every one has
 * loaded. Each address gets `fresh` added, so no answer kept by the web view or the scheme serves
 * it: both ways ask the server for every file.
 */
async function fillAtOnce(app: Session, addresses: string[], fresh: string): Promise<number> {
  return app.executeAsync<number>(
    `const [addresses, done] = arguments;
     const box = document.createElement("div");
     box.style.cssText = "position:fixed;left:0;top:0;opacity:0.01;pointer-events:none";
     const start = performance.now();
     Promise.all(addresses.map((address) => new Promise((resolve) => {
       const img = new Image();
       img.onload = img.onerror = resolve;
       img.src = address;
       box.append(img);
     }))).then(() => { const took = performance.now() - start; box.remove(); done(took); });
     document.body.append(box);`,
    addresses.map((address) => `${address}&${fresh}`),
  );
}

/** The scheme's poster addresses as the plain signed addresses the page used before the scheme. */
function plainAddresses(fake: FakePlexProcess, posters: string[]): string[] {
  const origin = fake.uri("home.local");
  const token = fake.server("home").accessToken;
  return posters.map((src) => {
    const url = new URL(src);
    return `${origin}${url.pathname}${url.search}&X-Plex-Token=${token}`;
  });
}

/** Starts the program; `connect`: connects it to the fake's server by address and token, as the shipped program is (later starts find it again on their own). */
async function startConnected(env: Record<string, string>, fake: FakePlexProcess, connect: boolean): Promise<Session> {
  const app = await launch({ env });
  const since = await fake.lastRequest();
  if (connect) {
    await click(app, "button", "Connect to a server manually");
    await typeInto(app, 'input[placeholder="192.168.1.20:32400"]', fake.uri("home.local").replace("http://", ""));
    await typeInto(app, 'input[type="password"]', fake.server("home").accessToken);
    await click(app, 'button[type="submit"]', "Connect");
  }
  await shows(app, "Movies");
  await fakeIdle(fake, since);
  return app;
}

const fake = await FakePlexProcess.start(["--movies", "60", "--shows", "1"]);
const scheme: number[] = [];
const plain: number[] = [];
const firstFill: number[] = [];
const second: number[] = [];
let posterCount = 0;
try {
  for (let turn = 0; turn < TURNS; turn++) {
    const home = freshHome();
    try {
      await fake.addFaults({ target: "home", path: "/photo/:/transcode", delayMs: POSTER_MS });
      let app = await startConnected(home.env, fake, true);
      const beforeGrid = await fake.lastRequest();
      const first = await gridFill(app);
      firstFill.push(first.ms);
      posterCount = first.posters.length;
      // What the grid still asks for (the rows below) would share the server with the fills.
      await fakeIdle(fake, beforeGrid);
      scheme.push(await fillAtOnce(app, first.posters, `bench=scheme-${turn}`));
      plain.push(await fillAtOnce(app, plainAddresses(fake, first.posters), `bench=plain-${turn}`));
      await closeProgram(app);

      app = await startConnected(home.env, fake, false);
      second.push((await gridFill(app)).ms);
      await closeProgram(app);
    } finally {
      await fake.control("/faults", undefined, "DELETE");
      await home.dispose();
    }
  }
  const met = (value: number, goal: number) => (value <= goal ? "met" : "MISSED");
  const fillRatio = median(scheme) / median(plain);
  const secondRatio = median(second) / median(firstFill);
  console.log(
    `server files (a) the Movies grid's first screen, ${posterCount} posters at ${POSTER_MS} ms each, put on the page at once: through the scheme ${spread(scheme)}; ` +
      `as plain addresses in the same web view ${spread(plain)}; ratio ${fillRatio.toFixed(2)} (goal at most 1.1: ${met(fillRatio, 1.1)})`,
  );
  console.log(
    `server files (b) the grid's first screen filled on a second start, from what the first kept: ${spread(second)}; on the first start ${spread(firstFill)}; ` +
      `ratio ${secondRatio.toFixed(2)} (medians of ${TURNS} turns, the turns in brackets)`,
  );
} catch (error) {
  console.error(`server files: ${error instanceof Error ? error.message : String(error)}`);
  process.exitCode = 1;
} finally {
  await fake.stop();
}
