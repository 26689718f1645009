// One test file's world: the fake Plex services, the page's preview build on a static server,
// and Debian's Chromium driven headless by playwright-core. Each test gets a fresh browser
// context (its own local storage) whose page is pointed at the fake.
import { after, afterEach, before, beforeEach } from "node:test";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium } from "./chromium.ts";
import { FakeBridge, type FAKE_APP_INFO } from "./fake-bridge.ts";
import { FakePlexProcess } from "./fake-plex.ts";
import { pageDist } from "./paths.ts";
import { StaticServer, type PageEndpoints } from "./static-server.ts";

export type World = {
  fake: FakePlexProcess;
  preview: StaticServer;
  browser: Browser;
};

export type Session = {
  context: BrowserContext;
  page: Page;
  /** Present when the session runs with the desktop bridge. */
  bridge?: FakeBridge;
  /** Uncaught page errors: a test that sees one has found a fault. */
  pageErrors: Error[];
};

export type SessionOptions = {
  /** Run with the fake desktop bridge instead of as the browser preview. */
  desktop?: boolean;
  /** With `desktop`: facts that app_info answers instead of the fake's. */
  appInfo?: Partial<typeof FAKE_APP_INFO>;
  /** With `desktop`: native commands that reject with the given text. */
  failing?: Record<string, string>;
  /** With `desktop`: native commands that never answer. */
  hanging?: string[];
  /** With `desktop`: the records that download_list answers. */
  downloads?: unknown[];
  /** With `desktop`: what the keyring holds when the page starts. */
  secrets?: Record<string, string>;
  /** Local-storage entries written before the page's first script runs, on the first load only. */
  storage?: Record<string, string>;
  /** The browser's time zone (an IANA name); absent: the machine's. */
  timezoneId?: string;
};

// Runs before the page's scripts on every load: the test endpoints always, the seeded entries
// only on a tab's first load, so that a reload sees what the page itself wrote since. Plain text:
// a serialised function would carry helpers of the TypeScript loader that the page lacks.
function storageScript(endpoints: PageEndpoints, seed: Record<string, string>): string {
  return `localStorage.setItem("lumaret.dev.endpoints", ${JSON.stringify(JSON.stringify(endpoints))});
if (!sessionStorage.getItem("e2e.seeded")) {
  sessionStorage.setItem("e2e.seeded", "1");
  for (const [k, v] of Object.entries(${JSON.stringify(seed)})) localStorage.setItem(k, v);
}`;
}

/** Sets up the world for a test file: fake and preview server per file, a context per test. */
export function useWorld(fakeArgs: string[] = ["--approve-after", "3"]): {
  world: () => World;
  open: (options?: SessionOptions) => Promise<Session>;
} {
  let world: World | undefined;
  const contexts: BrowserContext[] = [];
  before(async () => {
    // Playwright gives each launched browser a fresh, temporary user-data folder.
    const [fake, preview, browser] = await Promise.all([
      FakePlexProcess.start(fakeArgs),
      StaticServer.start(pageDist),
      launchChromium(),
    ]);
    world = { fake, preview, browser };
  });
  after(async () => {
    await world?.browser.close();
    await world?.preview.stop();
    await world?.fake.stop();
  });
  beforeEach(async () => {
    await world?.fake.reset();
  });
  afterEach(async () => {
    for (const context of contexts.splice(0)) await context.close();
  });

  const open = async (options: SessionOptions = {}): Promise<Session> => {
    const w = world!;
    const context = await w.browser.newContext({ viewport: { width: 1480, height: 900 }, locale: "en-US", timezoneId: options.timezoneId });
    contexts.push(context);
    let bridge: FakeBridge | undefined;
    if (options.desktop) {
      bridge = new FakeBridge();
      Object.assign(bridge.appInfo, options.appInfo);
      for (const [name, text] of Object.entries(options.failing ?? {})) bridge.failing.set(name, text);
      for (const name of options.hanging ?? []) bridge.hanging.add(name);
      bridge.downloads = options.downloads ?? [];
      for (const [key, value] of Object.entries(options.secrets ?? {})) bridge.secrets.set(key, value);
      await bridge.install(context);
    }
    await context.addInitScript({ content: storageScript({ plexTv: w.fake.addresses.account, plexApp: w.fake.addresses.signIn }, options.storage ?? {}) });
    const page = await context.newPage();
    const session: Session = { context, page, bridge, pageErrors: [] };
    page.on("pageerror", (error) => session.pageErrors.push(error));
    await page.goto(w.preview.origin);
    return session;
  };

  return { world: () => world!, open };
}
