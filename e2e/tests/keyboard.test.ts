// Keyboard use of the screens before and around the shell: Tab starts in the content, every Tab
// stop shows its focus ring, and arrow keys move through the server list and the menus.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Page } from "playwright-core";
import { useWorld } from "../support/browser.ts";
import { assertNoPageErrors, chooserRows, litTab, onSignIn, shown, signedInStorage } from "../support/screens.ts";
import { pollUntil } from "../support/waits.ts";

const { world, open } = useWorld();

/** The focused element's label or text, and whether it draws an outline. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const element = document.activeElement as HTMLElement;
    const style = getComputedStyle(element);
    const ring = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0;
    return { name: (element.getAttribute("aria-label") || element.textContent || element.tagName).trim(), ring };
  });

test("on the sign-in screen Tab starts in the card, and every stop shows its focus ring", async () => {
  const session = await open({ desktop: true });
  const { page } = session;
  await onSignIn(page);
  await page.getByRole("img", { name: "Lumaret starting" }).waitFor({ state: "detached", timeout: 30_000 });
  const stops: { name: string; ring: boolean }[] = [];
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press("Tab");
    stops.push(await focused(page));
  }
  assert.deepEqual(stops.map((s) => s.name), [
    "Sign in with Plex",
    `Have a code? Link with ${new URL(world().fake.addresses.account).host}/link instead`,
    "Connect to a server manually",
    "Minimize",
    "Maximize",
    "Close",
  ]);
  assert.deepEqual(stops.filter((s) => !s.ring), [], "every stop draws its ring");
  await page.screenshot({ path: "/tmp/lumaret-e2e-signin-focus.png" });
  assertNoPageErrors(session);
});

test("arrow keys move through the server list and the account menu, and Escape gives the focus back", async () => {
  const { fake } = world();
  const session = await open({ storage: await signedInStorage(fake) });
  const { page } = session;
  await chooserRows(page);
  await page.locator(".server-row").first().focus();
  await page.keyboard.press("ArrowDown");
  assert.match((await focused(page)).name, /^Attic NAS/);
  await page.keyboard.press("ArrowUp");
  assert.match((await focused(page)).name, /^Lumaret Home/);
  await page.keyboard.press("Enter");
  assert.equal(await litTab(page), "Home");

  // The menu lists "Switch profile" once the account's home profiles have answered: until then
  // it is opened again.
  await pollUntil(async () => {
    if (await page.getByRole("menu").count()) {
      await page.keyboard.press("Escape");
      await page.getByRole("menu").waitFor({ state: "detached" });
    }
    await page.getByRole("button", { name: "Account" }).focus();
    await page.keyboard.press("Enter");
    await shown(page.getByRole("menu"));
    return page.getByRole("menuitem", { name: "Switch profile" }).count();
  }, (count) => count === 1, "the account menu listing Switch profile");
  const entries: string[] = [];
  for (const key of ["", "ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown"]) {
    if (key) await page.keyboard.press(key);
    entries.push((await focused(page)).name);
  }
  assert.deepEqual(entries, ["Lumaret HomeLocal", "Switch profile", "Server dashboard", "Sign out", "Lumaret HomeLocal"]);
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowRight");
  assert.equal((await focused(page)).name, "Ada");
  assert.ok((await focused(page)).ring, "a menu entry reached by the keyboard shows its ring");
  await page.screenshot({ path: "/tmp/lumaret-e2e-menu-focus.png" });
  await page.keyboard.press("ArrowLeft");
  assert.equal((await focused(page)).name, "Switch profile");
  await page.keyboard.press("Escape");
  await page.getByRole("menu").waitFor({ state: "detached" });
  assert.equal((await focused(page)).name, "Account");
  assertNoPageErrors(session);
});
