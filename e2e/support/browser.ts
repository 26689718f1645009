// One test file's world: the fake Plex services, the page's preview build on a static server,
// and Debian's Chromium driven headless by playwright-core. Each test gets a fresh browser
// context (its own local storage) whose page is pointed at the fake.
import { after, afterEach, before, beforeEach } from "node:test";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { FakeBridge, type FAKE_APP_INFO } from "./fake-bridge.ts";
import { FakePlexProcess } from "./fake-plex.ts";
import { pageDist } from "./paths.ts";
import { StaticServer } from "./static-server.ts";

const CHROMIUM = process.env.LUMARET_CHROMIUM ?? "/usr/bin/chromium";
const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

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
  /** Local-storage entries written before the page's first script runs, on the first load only. */
  storage?: Record<string, string>;
  /** Where to open; "/" by default. */
  path?: string;
};

/** Sets up the world for a test file: fake and preview server per file, a context per test. */
export function useWorld(fakeArgs: string[] = ["--approve-after", "3"]): {
  world: () => World;
  open: (options?: SessionOptions) => Promise<Session>;
} {
  let world: World | undefined;
  const sessions: Session[] = [];
  before(async () => {
    // Playwright gives each launched browser a fresh, temporary user-data folder.
    const [fake, preview, browser] = await Promise.all([
      FakePlexProcess.start(fakeArgs),
      StaticServer.start(pageDist),
      chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS }),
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
    for (const s of sessions.splice(0)) await s.context.close();
  });

  const open = async (options: SessionOptions = {}): Promise<Session> => {
    const w = world!;
    const context = await w.browser.newContext({ viewport: { width: 1480, height: 900 }, locale: "en-US" });
    const session: Session = { context, page: undefined as unknown as Page, pageErrors: [] };
    sessions.push(session);
    if (options.desktop) {
      session.bridge = new FakeBridge();
      Object.assign(session.bridge.appInfo, options.appInfo);
      for (const [name, text] of Object.entries(options.failing ?? {})) session.bridge.failing.set(name, text);
      for (const name of options.hanging ?? []) session.bridge.hanging.add(name);
      await session.bridge.install(context);
    }
    const endpoints = JSON.stringify({ plexTv: w.fake.addresses.account, plexApp: w.fake.addresses.signIn });
    await context.addInitScript(
      ([endpoints, storage]) => {
        localStorage.setItem("lumaret.dev.endpoints", endpoints);
        // Seeded once per context, so a reload sees what the page itself wrote since.
        if (!sessionStorage.getItem("e2e.seeded")) {
          sessionStorage.setItem("e2e.seeded", "1");
          for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
        }
      },
      [endpoints, options.storage ?? {}] as const,
    );
    session.page = await context.newPage();
    session.page.on("pageerror", (error) => session.pageErrors.push(error));
    await session.page.goto(`${w.preview.origin}${options.path ?? "/"}`);
    return session;
  };

  return { world: () => world!, open };
}
