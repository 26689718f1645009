// The page's settings record in local storage: migration, persistence and a damaged record.
import assert from "node:assert/strict";
import { test } from "node:test";
import { useWorld } from "../support/browser.ts";
import type { FakePlexProcess } from "../support/fake-plex.ts";
import { assertNoPageErrors, litTab, shown, storage } from "../support/screens.ts";

const { world, open } = useWorld();

/** Signed in with a saved server, so the page goes straight to the application shell. */
async function connected(fake: FakePlexProcess): Promise<Record<string, string>> {
  const home = fake.server("home");
  return {
    "lumaret.dev.secret.account-token": await fake.accountToken(),
    "lumaret.server": JSON.stringify({ id: home.machineIdentifier, name: home.name, uri: fake.uri("home.local"), owned: true }),
  };
}

test("a version-1 record migrates, is written back, and holds across a reload", async () => {
  const { fake } = world();
  const v1 = { state: { subtitleBackground: true, volume: 40, startPage: "movies", comingLater: "kept" }, version: 1 };
  const session = await open({ storage: { ...(await connected(fake)), "lumaret.settings": JSON.stringify(v1) } });
  const { page } = session;
  assert.equal(await litTab(page), "Movies", "the stored start page opens");
  const written = JSON.parse((await storage(page))["lumaret.settings"]);
  assert.equal(written.version, 2);
  assert.equal(written.state.subtitleBox, "translucent");
  assert.equal(written.state.volume, 40);
  assert.equal(written.state.comingLater, "kept", "a key this version does not know is kept");
  assert.ok(!("subtitleBackground" in written.state));
  assert.equal(written.state.quality, "original", "defaults fill what the old record lacked");

  await page.reload();
  assert.equal(await litTab(page), "Movies");
  assert.deepEqual(JSON.parse((await storage(page))["lumaret.settings"]), written);
  assertNoPageErrors(session);
});

test("a damaged record leaves the defaults in force, is kept aside, and the user is told", async () => {
  const { fake } = world();
  const damaged = '{"state": {"startPage": "movies"';
  const session = await open({ storage: { ...(await connected(fake)), "lumaret.settings": damaged } });
  const { page } = session;
  await shown(page.getByText("Your saved preferences could not be read, so the defaults are in use. The old text is kept aside."));
  assert.equal(await litTab(page), "Home", "the default start page");
  assert.equal((await storage(page))["lumaret.settings.unreadable"], damaged);
  assertNoPageErrors(session);
});
