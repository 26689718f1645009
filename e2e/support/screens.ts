// Steps on the page's screens, by the words and roles the user sees.
import assert from "node:assert/strict";
import type { Locator, Page } from "playwright-core";
import type { Session } from "./browser.ts";
import type { FakePlexProcess } from "./fake-plex.ts";

/** Generous: a connection race may wait out a 6 s probe, and CI machines can be slow. */
export const SCREEN_TIMEOUT = 30_000;

export async function shown(locator: Locator, timeout = SCREEN_TIMEOUT): Promise<Locator> {
  await locator.waitFor({ state: "visible", timeout });
  return locator;
}

export const heading = (page: Page, name: string) => page.getByRole("heading", { name, exact: true });
export const errorBox = (page: Page) => page.locator(".error-box");

export async function onSignIn(page: Page): Promise<void> {
  await shown(heading(page, "Your Plex library, front and center."));
}

/** Starts the PIN sign-in in the browser; answers the sign-in page's address that was opened. */
export async function startPinSignIn(session: Session): Promise<string> {
  const { page, context, bridge } = session;
  await onSignIn(page);
  if (bridge) {
    await page.getByRole("button", { name: "Sign in with Plex" }).click();
    await shown(heading(page, "Continue in your browser"));
    return bridge.openedUrls.at(-1)!;
  }
  const popup = context.waitForEvent("page");
  await page.getByRole("button", { name: "Sign in with Plex" }).click();
  const tab = await popup;
  const url = tab.url() === "about:blank" ? (await tab.waitForURL(/\/auth/), tab.url()) : tab.url();
  await tab.close();
  return url;
}

export async function chooserRows(page: Page): Promise<string[]> {
  await shown(heading(page, "Choose a server"));
  const rows = page.locator(".server-row");
  await shown(rows.first());
  return (await rows.allInnerTexts()).map((t) => t.replace(/\s+/g, " ").trim());
}

export async function chooseServer(page: Page, name: string): Promise<void> {
  await page.locator(".server-row", { hasText: name }).click();
}

/** Waits for the application shell; answers the lit tab of the main navigation. */
export async function litTab(page: Page): Promise<string> {
  const tab = await shown(page.locator('nav[aria-label="Main navigation"] .tab.active'));
  return (await tab.innerText()).trim();
}

export async function signOut(page: Page): Promise<void> {
  await page.getByRole("button", { name: "Account" }).click();
  await page.getByRole("menuitem", { name: "Sign out" }).click();
  await onSignIn(page);
}

export async function connectManually(page: Page, address: string, token: string): Promise<void> {
  await onSignIn(page);
  await page.getByRole("button", { name: "Connect to a server manually" }).click();
  await page.getByLabel("Server address").fill(address);
  await page.getByLabel("Access token").fill(token);
  await page.getByRole("button", { name: "Connect", exact: true }).click();
}

/** Local storage as the page left it. */
export async function storage(page: Page): Promise<Record<string, string>> {
  return page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
}

/** The signed-in state that the page keeps in the preview: an account token. */
export async function signedInStorage(fake: FakePlexProcess): Promise<Record<string, string>> {
  return { "lumaret.dev.secret.account-token": await fake.accountToken() };
}

export function assertNoPageErrors(session: Session): void {
  assert.deepEqual(session.pageErrors.map((e) => e.message), []);
}

/** A signed-in page that connects straight to a server of the fake, as after a restart. */
export async function connectedStorage(fake: FakePlexProcess, key = "home"): Promise<Record<string, string>> {
  const server = fake.server(key);
  const saved = { id: server.machineIdentifier, name: server.name, uri: server.connections[0].uri, owned: server.owned };
  return { ...(await signedInStorage(fake)), "lumaret.server": JSON.stringify(saved) };
}

/** The home server's own answer to `path`, as JSON, read past the page (with the library's identifier). */
export async function serverJson(fake: FakePlexProcess, path: string): Promise<any> {
  const separator = path.includes("?") ? "&" : "?";
  const res = await fetch(`${fake.uri("home.local")}${path}${separator}identifier=com.plexapp.plugins.library`, {
    headers: { "X-Plex-Token": fake.server("home").accessToken, Accept: "application/json" },
  });
  assert.equal(res.status, 200, path);
  const text = await res.text();
  return text ? JSON.parse(text).MediaContainer : undefined;
}

/** A page connected to the home server, on its home screen. */
export async function openConnected(open: (options: { storage: Record<string, string> }) => Promise<Session>, fake: FakePlexProcess): Promise<{ session: Session; page: Page }> {
  const session = await open({ storage: await connectedStorage(fake) });
  await shown(session.page.getByRole("tablist", { name: "Featured titles" }));
  return { session, page: session.page };
}
