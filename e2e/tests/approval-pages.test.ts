// Signing in through the fake's own approval pages, as a person at the demo would: the short
// code typed on the link page, and the browser sign-in page's button after the user cancelled.
import assert from "node:assert/strict";
import { test } from "node:test";
import { useWorld } from "../support/browser.ts";
import { assertNoPageErrors, chooserRows, heading, onSignIn, shown } from "../support/screens.ts";
import { pageTime } from "../support/waits.ts";

// No approval after a number of checks: only the pages approve.
const { world, open } = useWorld([]);

test("a short code typed on the link page signs in", async () => {
  const session = await open();
  const { page, context } = session;
  const { fake } = world();
  await onSignIn(page);
  await page.getByRole("button", { name: /^Have a code\?/ }).click();
  await shown(heading(page, "Link Lumaret"));
  const code = (await page.locator(".pin-code").innerText()).trim();
  assert.match(code, /^[A-Z0-9]{4}$/);
  assert.equal(new URLSearchParams((await fake.requests({ method: "POST", path: "/api/v2/pins" }))[0].query).get("strong"), "0");

  const link = await context.newPage();
  await link.goto(`${fake.addresses.signIn}/link`);
  await link.getByLabel("Code").fill(code.toLowerCase());
  await link.getByRole("button", { name: "Link" }).click();
  await shown(link.getByText("Approved. You can close this page."));
  assert.equal((await chooserRows(page)).length, 3);
  assertNoPageErrors(session);
});

test("after Cancel, approving the PIN on the sign-in page signs nobody in", async () => {
  const session = await open();
  const { page, context } = session;
  const { fake } = world();
  await onSignIn(page);
  const popup = context.waitForEvent("page");
  await page.getByRole("button", { name: "Sign in with Plex" }).click();
  const signInPage = await popup;
  await shown(heading(page, "Continue in your browser"));
  await page.getByRole("button", { name: "Cancel" }).click();
  await onSignIn(page);

  await signInPage.waitForURL(/\/auth/);
  await signInPage.getByRole("button", { name: "Approve sign-in" }).click();
  await shown(signInPage.getByText("Approved. You can close this page."));
  const [pin] = await fake.control<{ id: number; authToken: string | null }[]>("/pins");
  assert.match(pin.authToken ?? "", /^acct-/, "the PIN is approved");
  const checks = (await fake.requests({ path: `/api/v2/pins/${pin.id}`, method: "GET" })).length;
  // Two poll intervals of the sign-in screen pass with no check of the cancelled PIN.
  await pageTime(page, 3_500);
  assert.equal((await fake.requests({ path: `/api/v2/pins/${pin.id}`, method: "GET" })).length, checks);
  await onSignIn(page);
  assertNoPageErrors(session);
});
