// The server chooser and the account menu while they work: a connection under way, a refresh
// that fails, a sign-out that waits for the account service, a refused profile switch, and the
// window controls of the offline screen in the desktop program.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Page } from "playwright-core";
import { useWorld } from "../support/browser.ts";
import { assertNoPageErrors, chooseServer, chooserRows, errorBox, heading, litTab, onSignIn, shown, signedInStorage } from "../support/screens.ts";
import { pollUntil } from "../support/waits.ts";

const { world, open } = useWorld();

/** The account menu's switch to the home profile Kit, with `pin`. */
async function switchToKit(page: Page, pin: string): Promise<void> {
  await page.getByRole("button", { name: "Account" }).click();
  await page.getByRole("menuitem", { name: "Switch profile" }).hover();
  await page.getByRole("menuitemcheckbox", { name: "Kit" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByLabel("PIN").fill(pin);
  await dialog.getByRole("button", { name: "Switch" }).click();
}

test("switching servers keeps the chooser with a spinner on the chosen row; a failed refresh says why", async () => {
  const { fake } = world();
  const session = await open({ storage: await signedInStorage(fake) });
  const { page } = session;
  await chooserRows(page);
  await chooseServer(page, "Lumaret Home");
  assert.equal(await litTab(page), "Home");
  await page.getByRole("button", { name: "Account" }).click();
  await page.getByRole("menuitem", { name: /^Lumaret Home/ }).click();
  await shown(page.getByRole("button", { name: "Keep Lumaret Home" }));
  await shown(page.locator(".server-row", { hasText: "Cabin" }));

  await fake.addFaults({ target: "account", path: "/api/v2/resources", status: 500 });
  await page.getByRole("button", { name: "Refresh" }).click();
  await shown(errorBox(page).getByText("Lumaret could not refresh the server list. The Plex server reported an error (500)."));
  await fake.control("/faults", undefined, "DELETE");

  await fake.addFaults({ target: "cabin", path: "/identity", delayMs: 3000 });
  await chooseServer(page, "Cabin");
  await shown(page.locator(".server-row", { hasText: "Cabin" }).getByRole("status", { name: "Loading" }));
  assert.equal(await heading(page, "Choose a server").count(), 1, "the chooser stays while the connection is made");
  assert.equal(await page.locator(".server-row", { hasText: "Attic NAS" }).isDisabled(), true);
  assert.equal(await litTab(page), "Home");
  await page.getByRole("button", { name: "Account" }).click();
  await shown(page.getByRole("menuitem", { name: /^Cabin/ }));
  assertNoPageErrors(session);
});

test("in the desktop program, signing out says so while the account service answers", async () => {
  const { fake } = world();
  await fake.addFaults({ target: "account", path: "/api/v2/users/signout", delayMs: 3000 });
  // From the chooser's link.
  const chooser = await open({ desktop: true, secrets: { "account-token": await fake.accountToken() } });
  await chooserRows(chooser.page);
  await chooser.page.locator(".chooser-actions").getByRole("button", { name: "Sign out" }).click();
  const link = await shown(chooser.page.locator(".chooser-actions").getByRole("button", { name: "Signing out…" }));
  assert.equal(await link.isDisabled(), true);
  await onSignIn(chooser.page);
  assertNoPageErrors(chooser);

  // From the account menu of the application.
  await fake.addFaults({ target: "account", path: "/api/v2/users/signout", delayMs: 3000 });
  const shell = await open({ desktop: true, secrets: { "account-token": await fake.accountToken() } });
  await chooserRows(shell.page);
  await chooseServer(shell.page, "Lumaret Home");
  await litTab(shell.page);
  await shell.page.getByRole("button", { name: "Account" }).click();
  await shell.page.getByRole("menuitem", { name: "Sign out" }).click();
  const account = await shown(shell.page.locator('.account-btn[title="Signing out…"]'));
  assert.equal(await account.isDisabled(), true);
  await shown(account.getByRole("status", { name: "Loading" }));
  await onSignIn(shell.page);
  assertNoPageErrors(shell);
});

test("a profile switch tells a wrong PIN from a session that was withdrawn", async () => {
  const { fake } = world();
  const token = await fake.accountToken();
  const session = await open({ storage: { "lumaret.dev.secret.account-token": token } });
  const { page } = session;
  await chooserRows(page);
  await chooseServer(page, "Lumaret Home");
  await litTab(page);
  await switchToKit(page, "0000");
  await shown(page.locator(".toast", { hasText: "Plex did not accept this profile PIN." }));

  // The account's session is withdrawn elsewhere: the right PIN is now refused for the session.
  const signedOut = await fetch(`${fake.addresses.account}/api/v2/users/signout`, {
    method: "DELETE",
    headers: { "X-Plex-Client-Identifier": "elsewhere", "X-Plex-Token": token },
  });
  assert.equal(signedOut.status, 204);
  await switchToKit(page, "1234");
  await shown(page.locator(".toast", { hasText: "Plex declined this request. Sign in again or check your access to this server." }));
  assertNoPageErrors(session);
});

test("what the profile before searched for is not offered to the profile switched to", async () => {
  const { fake } = world();
  const session = await open({ storage: { "lumaret.dev.secret.account-token": await fake.accountToken() } });
  const { page } = session;
  await chooserRows(page);
  await chooseServer(page, "Lumaret Home");
  await litTab(page);
  const field = page.getByRole("textbox", { name: "Search" });
  const recent = page.locator(".recent-searches");
  await page.keyboard.press("Control+k");
  await field.fill("Alien");
  await field.press("Enter");
  await page.getByRole("button", { name: "Clear search" }).click();
  await shown(recent.getByRole("button", { name: "Alien" }));

  await switchToKit(page, "1234");
  await shown(page.getByText("Signed in as Kit."));
  await chooseServer(page, "Lumaret Home");
  await litTab(page);
  await page.keyboard.press("Control+k");
  // The idle view has drawn its shelves, so it has read the recent searches long before.
  await shown(page.locator(".search-idle .shelf").first());
  assert.equal(await recent.count(), 0, "the search screen offers the owner's searches to Kit");
  assert.equal(await page.evaluate(() => localStorage.getItem("lumaret.recentSearches")), null);
  assertNoPageErrors(session);
});

test("the offline screen of the desktop program keeps the window controls", async () => {
  const { fake } = world();
  await fake.addFaults({ target: "account", path: "/api/v2/user", status: 503 });
  const session = await open({ desktop: true, secrets: { "account-token": await fake.accountToken() } });
  const { page, bridge } = session;
  const banner = await shown(page.locator(".offline-banner"));
  for (const [label, command] of [
    ["Minimize", "plugin:window|minimize"],
    ["Maximize", "plugin:window|toggle_maximize"],
    ["Close", "plugin:window|close"],
  ]) {
    await banner.getByRole("button", { name: label, exact: true }).click();
    await pollUntil(() => bridge!.callsOf(command).length, (calls) => calls > 0, `${label}: ${command} called`);
    assert.equal(bridge!.callsOf(command).length, 1, command);
  }
  assertNoPageErrors(session);
});
