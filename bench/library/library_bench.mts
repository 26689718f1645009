// The library grid on a 50,000-title section in headless Chromium, against baselines measured in
// the same run:
// (a) opening the section until every poster of the grid's first row is ready, against a bare
//     document that asks for the same first page and shows the same posters (those of every row
//     in view, the first row timed) as plain images;
// (b) the 95th percentile frame time while scrolling, at a fling's pace through the whole
//     section and at a reading pace over its first pages (pages and posters load on the way),
//     against a bare virtual list of plain boxes scrolled the same way;
// (c) the DOM node count and JS heap at the end of the fling, against the same for 1,000 titles.
// Every timed step starts with the fake idle: nothing in flight, the Discover screen settled.
// Every wait has a bound, far above what a slow run takes: a step that never ends fails the
// bench with a sentence naming it, rather than holding CI; a slow one still reports its figures.
// Run from e2e/ (its packages): node --import tsx ../bench/library/library_bench.mts
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium } from "../../e2e/support/chromium.ts";
import { FakePlexProcess, headerOf } from "../../e2e/support/fake-plex.ts";
import { pageDist } from "../../e2e/support/paths.ts";
import { StaticServer } from "../../e2e/support/static-server.ts";
import { bareListPage, bareOpenPage, type OpenWork } from "./bare_pages.mts";

/** Turns of (a); the page and the bare document alternate which goes first, so warm-up favours neither. */
const RUNS = Number(process.env.BENCH_ROUNDS ?? 9);
/** Pixels per frame: a fling through the whole section, and someone reading the titles. */
const FLING_STEP = 1200;
const READING_STEP = 40;
/** Frames of the reading scroll: about 15 s at 60 frames a second, past the first few pages. */
const READING_FRAMES = 900;
const VIEWPORT = { width: 1480, height: 900 };
const SECTION = "1";

const sorted = (values: number[]) => [...values].sort((a, b) => a - b);
const median = (values: number[]) => sorted(values)[Math.floor(values.length / 2)];
const p95 = (frames: number[]) => sorted(frames)[Math.floor(frames.length * 0.95)];
const ratio = (value: number, base: number) => (value / base).toFixed(2);
const ms = (value: number) => `${value.toFixed(1)} ms`;
/** A median with the range of the turns beside it. */
const spread = (values: number[]) => `${ms(median(values))} (${sorted(values).map((v) => v.toFixed(0)).join(", ")})`;

// tsx names the functions handed to evaluate() with a helper that pages lack.
const nameHelper = "globalThis.__name = (f) => f;";

async function newContext(browser: Browser, init = ""): Promise<BrowserContext> {
  const context = await browser.newContext({ viewport: VIEWPORT });
  await context.addInitScript({ content: nameHelper + init });
  return context;
}

/** `work`, or a failure saying that `what` did not happen within `seconds`. */
async function within<T>(what: string, seconds: number, work: Promise<T>): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not happen within ${seconds} s`)), seconds * 1000);
  });
  try {
    return await Promise.race([work, late]);
  } finally {
    clearTimeout(timer);
  }
}

/** How long the fake may take to fall idle: far more than the last posters of a fling take. */
const IDLE_SECONDS = 120;

/**
 * Waits until the fake has answered every request since `since` (a request whose client went away
 * before its answer counts as ended) and has had none for half a second.
 */
async function fakeIdle(fake: FakePlexProcess, since: number): Promise<void> {
  const deadline = Date.now() + IDLE_SECONDS * 1000;
  let last = -1;
  let quietSince = Date.now();
  for (;;) {
    const now = await fake.lastRequest();
    if (now !== last) [last, quietSince] = [now, Date.now()];
    const open = (await fake.requests({ since })).filter((request) => request.open);
    if (open.length === 0 && Date.now() - quietSince >= 500) return;
    if (Date.now() > deadline) {
      const still = open.length > 0 ? `${open.length} answers still under way (${[...new Set(open.map((request) => request.path))].slice(0, 5).join(", ")})` : "requests still arriving";
      throw new Error(`the fake did not fall idle within ${IDLE_SECONDS} s: ${still}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const frames = (page: Page, count: number) =>
  within(
    `the page drawing ${count} frames`,
    30,
    page.evaluate((n) => new Promise<void>((resolve) => {
      const next = (left: number) => (left === 0 ? resolve() : requestAnimationFrame(() => next(left - 1)));
      next(n);
    }), count),
  );

/** A fresh context signed in to the fake, on the Movies section's Discover tab, everything settled. */
async function moviesScreen(browser: Browser, fake: FakePlexProcess, preview: StaticServer): Promise<Page> {
  const since = await fake.lastRequest();
  const server = fake.server("home");
  const storage = {
    "lumaret.dev.endpoints": JSON.stringify({ plexTv: fake.addresses.account, plexApp: fake.addresses.signIn }),
    "lumaret.dev.secret.account-token": await fake.accountToken(),
    "lumaret.server": JSON.stringify({ id: server.machineIdentifier, name: server.name, uri: server.connections[0].uri, owned: true }),
  };
  const context = await newContext(browser, `for (const [k, v] of Object.entries(${JSON.stringify(storage)})) localStorage.setItem(k, v);`);
  const page = await context.newPage();
  await page.goto(preview.origin);
  await page.getByRole("tablist", { name: "Featured titles" }).waitFor({ timeout: 120_000 });
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  await page.getByRole("tab", { name: "Discover" }).waitFor();
  await fakeIdle(fake, since);
  await frames(page, 2);
  return page;
}

/**
 * Clicks the Library tab and answers, in milliseconds from the click: when every poster of the
 * grid's first row is ready (marked ready, so its fade-in begins, and decoded), and when their
 * fade-ins have ended.
 */
function openLibrary(page: Page): Promise<{ ready: number; visible: number }> {
  return within("the grid's first row of posters being ready and shown", 120, page.evaluate(
    () =>
      new Promise<{ ready: number; visible: number }>((resolve, reject) => {
        const started = performance.now();
        // Each ready poster's decode, from the moment it is marked ready; NaN when the image was
        // dropped first (the row drawn again), so that its successor is waited for instead.
        const decoded = new Map<HTMLImageElement, Promise<number>>();
        let finishing = false;
        const finish = async (images: HTMLImageElement[]) => {
          const times = await Promise.all(images.map((image) => decoded.get(image)!));
          if (times.some(Number.isNaN) || images.some((image) => !image.isConnected)) return false;
          const fades = images.flatMap((image) => image.getAnimations().filter((a) => (a as CSSTransition).transitionProperty === "opacity"));
          // A fade is cancelled when its image is dropped (the row drawn again): then wait for its successor.
          await Promise.all(fades.map((fade) => fade.finished.catch(() => undefined)));
          if (images.some((image) => !image.isConnected)) return false;
          resolve({ ready: Math.max(...times), visible: performance.now() - started });
          return true;
        };
        const check = () => {
          for (const image of document.querySelectorAll<HTMLImageElement>(".library-grid img.artwork.ready")) {
            if (!decoded.has(image)) decoded.set(image, image.decode().then(() => performance.now() - started, () => NaN));
          }
          const row = document.querySelector(".library-grid .grid-row");
          const covers = row ? [...row.querySelectorAll(".card[aria-label] .card-cover")] : [];
          if (finishing || covers.length === 0 || covers.some((cover) => !cover.querySelector("img.artwork.ready"))) return;
          finishing = true;
          finish(covers.map((cover) => cover.querySelector<HTMLImageElement>("img.artwork")!))
            .then((done) => {
              finishing = false;
              if (done) watch.disconnect();
              else check();
            })
            .catch(reject);
        };
        const watch = new MutationObserver(check);
        watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["class"] });
        document.querySelector<HTMLElement>(".section-tabs [role=tab]:nth-child(2)")!.click();
      }),
  ));
}

/** What the page just did to open the section, for the bare document to do the same. */
async function openWorkOf(page: Page, fake: FakePlexProcess, since: number): Promise<OpenWork> {
  const seen = await page.evaluate((section) => {
    const pageUrl = performance
      .getEntriesByType("resource")
      .map((entry) => entry.name)
      .find((name) => name.includes(`/library/sections/${section}/all?`) && new URL(name).searchParams.get("X-Plex-Container-Start") === "0");
    // The rows the user sees: the page asks for all of their posters before any row beyond them.
    const inView = [...document.querySelectorAll(".library-grid .grid-row")]
      .map((row) => ({ row, box: row.getBoundingClientRect() }))
      .filter(({ box }) => box.bottom > 0 && box.top < innerHeight)
      .sort((a, b) => a.box.top - b.box.top);
    const rows = inView.map(({ row }) => [...row.querySelectorAll<HTMLImageElement>(".card[aria-label] .card-cover img.artwork")].map((image) => image.src));
    const cover = inView[0].row.querySelector(".card-cover")!.getBoundingClientRect();
    return { pageUrl, rows, cover: { width: Math.round(cover.width), height: Math.round(cover.height) } };
  }, SECTION);
  if (!seen.pageUrl) throw new Error("the page's first-page request is not among its resources");
  const asked = (await fake.requests({ path: `/library/sections/${SECTION}/all`, method: "GET", since })).find(
    (request) => request.query.some(([k, v]) => k === "X-Plex-Container-Start" && v === "0"),
  );
  if (!asked) throw new Error("the fake saw no first-page request");
  // The headers the page itself set (the browser adds the rest on both sides alike).
  const headers = Object.fromEntries(
    asked.headers.filter(([name]) => /^x-plex-/i.test(name) || name.toLowerCase() === "accept").map(([name]) => [name, headerOf(asked, name)!]),
  );
  return { pageUrl: seen.pageUrl, headers, rows: seen.rows, cover: seen.cover };
}

/**
 * Scrolls the area a step per frame, to its end or for at most `limit` frames; answers the frame
 * times. Bounded at five frames a second over the frames it takes (a fling through the section
 * takes a few thousand), far slower than a slow run draws.
 */
async function scroll(page: Page, selector: string, step: number, limit = Infinity): Promise<number[]> {
  const distance = await page.evaluate((target) => {
    const area = document.querySelector<HTMLElement>(target)!;
    return area.scrollHeight - area.clientHeight - area.scrollTop;
  }, selector);
  const frames = Math.min(limit, Math.ceil(distance / step) + 2);
  return within(`the scroll of ${selector} ${Number.isFinite(limit) ? `for ${limit} frames` : "to its end"}`, 30 + Math.ceil(frames / 5), page.evaluate(
    ([target, px, most]) =>
      new Promise<number[]>((resolve) => {
        const area = document.querySelector<HTMLElement>(target)!;
        const times: number[] = [];
        let last = performance.now();
        const tick = (now: number) => {
          times.push(now - last);
          last = now;
          const before = area.scrollTop;
          area.scrollTop = before + px;
          const atEnd = area.scrollTop === before && area.scrollTop + area.clientHeight >= area.scrollHeight - 1;
          if (atEnd || times.length > most) resolve(times.slice(1));
          else requestAnimationFrame(tick);
        };
        requestAnimationFrame((now) => {
          last = now;
          requestAnimationFrame(tick);
        });
      }),
    // Infinity does not survive the trip into the page.
    [selector, step, Number.isFinite(limit) ? limit : Number.MAX_SAFE_INTEGER] as const,
  ));
}

function memoryOf(page: Page): Promise<{ nodes: number; heap: number }> {
  return within("the page's garbage collection and the reading of its heap", 60, (async () => {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("HeapProfiler.collectGarbage");
    const { usedSize } = await cdp.send("Runtime.getHeapUsage");
    const nodes = await page.evaluate(() => document.getElementsByTagName("*").length);
    return { nodes, heap: usedSize };
  })());
}

async function gridShape(page: Page) {
  return page.evaluate(() => {
    const row = document.querySelector<HTMLElement>(".grid-row")!;
    return { columns: row.children.length, rowHeight: row.getBoundingClientRect().height, total: Number(document.querySelector(".grid-count")!.textContent!.split(" ")[0].replace(/\D/g, "")) };
  });
}

/** The bare list of the grid's shape, scrolled the same way. */
async function bareScroll(browser: Browser, shape: Awaited<ReturnType<typeof gridShape>>, step: number, limit?: number): Promise<number[]> {
  const context = await newContext(browser);
  try {
    const bare = await context.newPage();
    await bare.setContent(bareListPage(Math.ceil(shape.total / shape.columns), shape.columns, shape.rowHeight));
    return await scroll(bare, "#s", step, limit);
  } finally {
    await context.close();
  }
}

class Bench {
  private constructor(
    private readonly browser: Browser,
    private readonly fake: FakePlexProcess,
    private readonly preview: StaticServer,
  ) {}

  static async run<T>(browser: Browser, args: string[], label: string, body: (bench: Bench) => Promise<T>): Promise<T> {
    process.stderr.write(`starting the fake with ${label}…\n`);
    const fake = await FakePlexProcess.start(args);
    const preview = await StaticServer.start(pageDist);
    try {
      return await body(new Bench(browser, fake, preview));
    } finally {
      await preview.stop();
      await fake.stop();
    }
  }

  /** The Movies screen with the Library tab opened and its first row ready. */
  async library(): Promise<{ page: Page; open: { ready: number; visible: number }; since: number }> {
    const page = await moviesScreen(this.browser, this.fake, this.preview);
    const since = await this.fake.lastRequest();
    const open = await openLibrary(page);
    return { page, open, since };
  }

  /** Requests the grid's pages and posters asked for since `since`. */
  async asked(since: number) {
    const pages = (await this.fake.requests({ path: `/library/sections/${SECTION}/all`, since })).length;
    const posters = (await this.fake.requests({ path: "/photo/:/transcode", since })).length;
    return { pages, posters };
  }

  /** Figure (a): turns of the page's open and the bare document's, alternating which goes first. */
  async opening() {
    // An unmeasured open first: it shows what the page asks for, and warms the fake's sorting.
    const warm = await this.library();
    const work = await openWorkOf(warm.page, this.fake, warm.since);
    await warm.page.context().close();

    const folder = await mkdtemp(join(tmpdir(), "lumaret-bare-"));
    await writeFile(join(folder, "index.html"), bareOpenPage);
    const bareServer = await StaticServer.start(folder);
    try {
      const page = { ready: [] as number[], visible: [] as number[] };
      const bare = { request: [] as number[], ready: [] as number[] };
      const firstRowOnly: number[] = [];
      const pageTurn = async () => {
        const { page: screen, open } = await this.library();
        page.ready.push(open.ready);
        page.visible.push(open.visible);
        await screen.context().close();
      };
      /** The bare document's open, showing the first `rows` rows in view (all when omitted). */
      const openBare = async (rows?: number) => {
        const context = await newContext(this.browser);
        const since = await this.fake.lastRequest();
        const document = await context.newPage();
        await document.goto(bareServer.origin);
        await fakeIdle(this.fake, since);
        type Open = (w: OpenWork, rows?: number) => Promise<{ request: number; ready: number }>;
        const answer = await within(
          "the bare document's first page and posters loading",
          120,
          document.evaluate(([w, r]) => (window as unknown as { openBare: Open }).openBare(w, r), [work, rows] as const),
        );
        await context.close();
        return answer;
      };
      const bareTurn = async () => {
        const answer = await openBare();
        bare.request.push(answer.request);
        bare.ready.push(answer.ready);
      };
      const firstRowTurn = async () => void firstRowOnly.push((await openBare(1)).ready);
      const turns = [pageTurn, bareTurn, firstRowTurn];
      for (let run = 0; run < RUNS; run++) {
        for (const turn of run % 2 === 0 ? turns : [...turns].reverse()) await turn();
      }
      return { page, bare, firstRowOnly, work };
    } finally {
      await bareServer.stop();
      await rm(folder, { recursive: true, force: true });
    }
  }

  /** Figure (b) at the reading pace: from the top of a freshly opened section, for READING_FRAMES frames. */
  async reading() {
    const { page } = await this.library();
    const shape = await gridShape(page);
    await fakeIdle(this.fake, await this.fake.lastRequest());
    const since = await this.fake.lastRequest();
    const times = await scroll(page, ".main-scroll", READING_STEP, READING_FRAMES);
    const asked = await this.asked(since);
    await page.context().close();
    return { frames: times, bare: await bareScroll(this.browser, shape, READING_STEP, READING_FRAMES), ...asked };
  }

  /** Figure (b) at the fling's pace through the whole section, and (c) the memory at its end. */
  async fling() {
    const { page } = await this.library();
    const shape = await gridShape(page);
    await fakeIdle(this.fake, await this.fake.lastRequest());
    const since = await this.fake.lastRequest();
    const times = await scroll(page, ".main-scroll", FLING_STEP);
    // What the rows where the fling ended ask for is counted once it has been answered.
    await fakeIdle(this.fake, since);
    const asked = await this.asked(since);
    const memory = await memoryOf(page);
    await page.context().close();
    return { frames: times, bare: await bareScroll(this.browser, shape, FLING_STEP), ...asked, ...memory };
  }
}

const browser = await launchChromium();
try {
  const large = await Bench.run(browser, ["--large", "--shows", "8"], "50,000 titles", async (bench) => ({
    opening: await bench.opening(),
    reading: await bench.reading(),
    fling: await bench.fling(),
  }));
  const small = await Bench.run(browser, ["--movies", "1000", "--shows", "8"], "1,000 titles", (bench) => bench.fling());

  const { page, bare, firstRowOnly, work } = large.opening;
  const viewPosters = work.rows.flat().length;
  console.log(
    `library (a) opening 50,000 titles until the first row's ${work.rows[0].length} posters are ready (decoded, fade-in begun): ` +
      `page ${spread(page.ready)}; bare document, same first page and the same ${viewPosters} posters of the ${work.rows.length} rows in view as plain images: ${spread(bare.ready)}; ` +
      `ratio ${ratio(median(page.ready), median(bare.ready))} (goal at most 1.3)`,
  );
  console.log(
    `library (a) beside it: the page's posters fully visible (fade-ins ended) at ${spread(page.visible)}; ` +
      `the bare document showing the first row's posters alone ${spread(firstRowOnly)} (ratio ${ratio(median(page.ready), median(firstRowOnly))}); ` +
      `the bare first-page request alone ${spread(bare.request)} (medians of ${RUNS} turns, the turns in brackets)`,
  );
  const pace = (name: string, step: number, run: { frames: number[]; bare: number[]; pages: number; posters: number }) =>
    console.log(
      `library (b) p95 frame scrolling 50,000 titles ${step} px a frame (${name}): page ${ms(p95(run.frames))} over ${run.frames.length} frames; ` +
        `bare virtual list ${ms(p95(run.bare))} over ${run.bare.length}; ratio ${ratio(p95(run.frames), p95(run.bare))} (goal at most 1.3); ` +
        `the scroll asked for ${run.pages} pages and ${run.posters} posters`,
    );
  pace("fling, the whole section", FLING_STEP, large.fling);
  pace(`reading pace, ${READING_FRAMES} frames from the top`, READING_STEP, large.reading);
  console.log(
    `library (c) at the end of the fling, 50,000 vs 1,000 titles: DOM nodes ${large.fling.nodes} vs ${small.nodes} (ratio ${ratio(large.fling.nodes, small.nodes)}), ` +
      `JS heap ${(large.fling.heap / 1e6).toFixed(1)} MB vs ${(small.heap / 1e6).toFixed(1)} MB (ratio ${ratio(large.fling.heap, small.heap)}) (goal within 10 %)`,
  );
} catch (error) {
  // A step that failed ends the bench with its sentence, once the fakes and the browser are closed.
  console.error(`library: ${error instanceof Error ? error.message : String(error)}`);
  process.exitCode = 1;
} finally {
  await browser.close();
}
