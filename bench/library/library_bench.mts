// The library grid on a 50,000-title section in headless Chromium, against baselines measured in
// the same run: (a) opening the section to its first row of posters painted, against the bare
// request for that first page; (b) the 95th percentile frame time while scrolling the whole
// section, against a bare page that scrolls as many plain boxes in a virtual list; (c) the DOM
// node count and JS heap at the end of that scroll, against the same figures for 1,000 titles.
// Run from e2e/ (its packages): node --import tsx ../bench/library/library_bench.mts
import type { Browser, Page } from "playwright-core";
import { launchChromium } from "../../e2e/support/chromium.ts";
import { FakePlexProcess } from "../../e2e/support/fake-plex.ts";
import { pageDist } from "../../e2e/support/paths.ts";
import { StaticServer } from "../../e2e/support/static-server.ts";

/** Turns of (a); the bare request and the open alternate which goes first, so warm-up favours neither. */
const RUNS = 5;
const SCROLL_STEP = 1200; // pixels per frame

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ratio = (value: number, base: number) => (value / base).toFixed(2);

async function connectedPage(browser: Browser, fake: FakePlexProcess, preview: StaticServer): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1480, height: 900 } });
  const server = fake.server("home");
  const storage = {
    "lumaret.dev.endpoints": JSON.stringify({ plexTv: fake.addresses.account, plexApp: fake.addresses.signIn }),
    "lumaret.dev.secret.account-token": await fake.accountToken(),
    "lumaret.server": JSON.stringify({ id: server.machineIdentifier, name: server.name, uri: server.connections[0].uri, owned: true }),
  };
  // tsx names the functions handed to evaluate() with a helper that pages lack.
  await context.addInitScript({ content: `globalThis.__name = (f) => f; for (const [k, v] of Object.entries(${JSON.stringify(storage)})) localStorage.setItem(k, v);` });
  const page = await context.newPage();
  await page.goto(preview.origin);
  await page.getByRole("tablist", { name: "Featured titles" }).waitFor({ timeout: 120_000 });
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  await page.getByRole("tab", { name: "Discover" }).waitFor();
  return page;
}

/** Milliseconds from the Library tab's click to every poster of the grid's first row painted. */
async function timeToFirstRow(page: Page): Promise<number> {
  const watch = page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const started = performance.now();
        const check = () => {
          const row = document.querySelector(".grid-row");
          const images = row ? [...row.querySelectorAll<HTMLImageElement>(".card-cover img")] : [];
          const cells = row ? row.querySelectorAll(".card[aria-label]").length : 0;
          if (cells > 0 && images.length === cells && images.every((image) => image.complete && image.naturalWidth > 0)) {
            // The frame after: the images are on screen.
            requestAnimationFrame(() => resolve(performance.now() - started));
          } else requestAnimationFrame(check);
        };
        document.querySelector<HTMLElement>(".section-tabs [role=tab]:nth-child(2)")!.click();
        check();
      }),
  );
  return watch;
}

/** Milliseconds of the bare request for the grid's first page, from the same page. */
async function timeOfFirstPageRequest(page: Page, fake: FakePlexProcess): Promise<number> {
  const server = fake.server("home");
  const url = `${server.connections[0].uri}/library/sections/1/all?X-Plex-Container-Start=0&X-Plex-Container-Size=120&type=1&sort=titleSort%3Aasc&includeGuids=0`;
  return page.evaluate(
    async ([address, token]) => {
      const started = performance.now();
      const response = await fetch(address, { headers: { Accept: "application/json", "X-Plex-Token": token } });
      await response.json();
      return performance.now() - started;
    },
    [url, server.accessToken] as const,
  );
}

/** Scrolls the main area to its end a step per frame; answers the frame times. */
function scrollThrough(page: Page, selector: string): Promise<number[]> {
  return page.evaluate(
    ([target, step]) =>
      new Promise<number[]>((resolve) => {
        const area = document.querySelector<HTMLElement>(target)!;
        const frames: number[] = [];
        let last = performance.now();
        const tick = (now: number) => {
          frames.push(now - last);
          last = now;
          const before = area.scrollTop;
          area.scrollTop = before + step;
          if (area.scrollTop === before && area.scrollTop + area.clientHeight >= area.scrollHeight - 1) resolve(frames.slice(1));
          else requestAnimationFrame(tick);
        };
        requestAnimationFrame((now) => {
          last = now;
          requestAnimationFrame(tick);
        });
      }),
    [selector, SCROLL_STEP] as const,
  );
}

const p95 = (frames: number[]) => [...frames].sort((a, b) => a - b)[Math.floor(frames.length * 0.95)];

async function memoryOf(page: Page): Promise<{ nodes: number; heap: number }> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  const nodes = await page.evaluate(() => document.getElementsByTagName("*").length);
  return { nodes, heap: usedSize };
}

/** The same number of rows of plain boxes in a virtual list, scrolled the same way. */
const barePage = (rows: number, columns: number, rowHeight: number) => `<!doctype html>
<style>html,body{margin:0;height:100%;overflow:hidden;background:#090a0c}#s{position:absolute;inset:0;overflow-y:auto}
#l{position:relative}.r{position:absolute;left:0;right:0;display:grid;grid-template-columns:repeat(${columns},1fr);gap:16px;padding:0 48px}
.b{height:${Math.round(rowHeight - 22)}px;border-radius:8px;background:#2a2e33}</style>
<div id="s"><div id="l" style="height:${rows * rowHeight}px"></div></div>
<script>
const s = document.getElementById("s"), l = document.getElementById("l"), shown = new Map();
function draw() {
  const first = Math.max(0, Math.floor(s.scrollTop / ${rowHeight}) - 3);
  const last = Math.min(${rows} - 1, Math.ceil((s.scrollTop + s.clientHeight) / ${rowHeight}) + 3);
  for (const [i, row] of shown) if (i < first || i > last) { row.remove(); shown.delete(i); }
  for (let i = first; i <= last; i++) if (!shown.has(i)) {
    const row = document.createElement("div"); row.className = "r"; row.style.transform = "translateY(" + i * ${rowHeight} + "px)";
    for (let c = 0; c < ${columns}; c++) { const b = document.createElement("div"); b.className = "b"; row.appendChild(b); }
    l.appendChild(row); shown.set(i, row);
  }
}
s.addEventListener("scroll", draw); draw();
</script>`;

async function gridShape(page: Page) {
  return page.evaluate(() => {
    const row = document.querySelector<HTMLElement>(".grid-row")!;
    return { columns: row.children.length, rowHeight: row.getBoundingClientRect().height, total: Number(document.querySelector(".grid-count")!.textContent!.split(" ")[0].replace(/\D/g, "")) };
  });
}

async function measure(browser: Browser, args: string[], label: string) {
  process.stderr.write(`starting the fake with ${label}…\n`);
  const fake = await FakePlexProcess.start(args);
  const preview = await StaticServer.start(pageDist);
  try {
    const opens: number[] = [];
    const requests: number[] = [];
    let scroll: { frames: number[]; bare: number[]; nodes: number; heap: number; pagesAsked: number; postersAsked: number } | null = null;
    for (let run = 0; run < RUNS; run++) {
      const page = await connectedPage(browser, fake, preview);
      if (run % 2 === 0) {
        requests.push(await timeOfFirstPageRequest(page, fake));
        opens.push(await timeToFirstRow(page));
      } else {
        opens.push(await timeToFirstRow(page));
        requests.push(await timeOfFirstPageRequest(page, fake));
      }
      if (run === RUNS - 1) {
        const shape = await gridShape(page);
        const since = await fake.lastRequest();
        const frames = await scrollThrough(page, ".main-scroll");
        await page.waitForTimeout(1000);
        // What the scroll cost the server: the grid's pages and the posters it asked for.
        const pagesAsked = (await fake.requests({ path: "/library/sections/1/all", since })).length;
        const postersAsked = (await fake.requests({ path: "/photo/:/transcode", since })).length;
        const memory = await memoryOf(page);
        const bare = await page.context().newPage();
        await bare.setContent(barePage(Math.ceil(shape.total / shape.columns), shape.columns, shape.rowHeight));
        await bare.evaluate("globalThis.__name = (f) => f");
        const bareFrames = await scrollThrough(bare, "#s");
        scroll = { frames, bare: bareFrames, ...memory, pagesAsked, postersAsked };
      }
      await page.context().close();
    }
    return { open: median(opens), request: median(requests), ...scroll! };
  } finally {
    await preview.stop();
    await fake.stop();
  }
}

const browser = await launchChromium();
try {
  const large = await measure(browser, ["--large", "--shows", "8"], "50,000 titles");
  const small = await measure(browser, ["--movies", "1000", "--shows", "8"], "1,000 titles");
  const ms = (value: number) => `${value.toFixed(1)} ms`;
  console.log(
    `library (a) open to first row of posters: ${ms(large.open)}; bare first-page request: ${ms(large.request)}; ratio ${ratio(large.open, large.request)} (medians of ${RUNS} turns; goal at most 1.5)`,
  );
  console.log(
    `library (b) p95 frame while scrolling 50,000 titles: ${ms(p95(large.frames))} over ${large.frames.length} frames; bare virtual list: ${ms(p95(large.bare))}; ratio ${ratio(p95(large.frames), p95(large.bare))} (goal at most 1.3); the scroll asked for ${large.pagesAsked} pages and ${large.postersAsked} posters`,
  );
  console.log(
    `library (c) at the end of the scroll, 50,000 vs 1,000 titles: DOM nodes ${large.nodes} vs ${small.nodes} (ratio ${ratio(large.nodes, small.nodes)}), JS heap ${(large.heap / 1e6).toFixed(1)} MB vs ${(small.heap / 1e6).toFixed(1)} MB (ratio ${ratio(large.heap, small.heap)}) (goal within 10 %)`,
  );
} finally {
  await browser.close();
}
