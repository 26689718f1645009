// The downloaded titles from every screen that stands without a server, in the desktop program
// with the bridge faked, and what a title that is not downloaded says while its server cannot be
// reached.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Page } from "playwright-core";
import { useWorld } from "../support/browser.ts";
import type { Fault } from "../support/fake-plex.ts";
import { SCREEN_TIMEOUT, assertNoPageErrors, errorBox, onSignIn, serverJson, shown } from "../support/screens.ts";

const { world, open } = useWorld();
const folder = "/home/tester/Videos/Lumaret";

/** A completed download of a title of the server `serverId`, its metadata `raw`. */
function downloaded(serverId: string, raw: Record<string, unknown>) {
  const key = String(raw.ratingKey);
  return {
    id: `${serverId}-${key}`, filePath: `${folder}/${key}.mkv`, total: 2e9, received: 2e9, status: "completed", error: null, createdAt: 1, speed: 0,
    meta: { serverId, serverName: "Lumaret Home", ratingKey: key, partKey: `/library/parts/${key}`, raw },
  };
}
const arrival = () => downloaded(world().fake.server("home").machineIdentifier, { ratingKey: "9001", type: "movie", title: "Arrival", year: 2016 });

/** "Downloaded titles", taken with the pointer, opens the offline screen with the film on disk. */
async function reachDownloads(page: Page, where: string): Promise<void> {
  const offer = page.getByRole("button", { name: "Downloaded titles" });
  await offer.waitFor({ timeout: SCREEN_TIMEOUT }).catch(() => assert.fail(`${where}: “Downloaded titles” is not offered`));
  await offer.click();
  await shown(page.locator(".offline-banner"));
  await shown(page.locator(".download-row", { hasText: "Arrival" }));
}

test("after another machine answered at the saved address, the downloads stay one step away: there, back on the sign-in card, and at every later start", async () => {
  const { fake } = world();
  const home = fake.server("home");
  const address = fake.uri("home.remote");
  const another = JSON.stringify({ MediaContainer: { machineIdentifier: "another-machine", friendlyName: "Neighbour" } });
  await fake.addFaults({ target: "home.remote", path: "/identity", body: another }, { target: "home.remote", path: "/", body: another });
  const session = await open({
    desktop: true,
    downloads: [arrival()],
    secrets: { "server-token": JSON.stringify({ server: home.machineIdentifier, token: home.accessToken }) },
    storage: { "lumaret.server": JSON.stringify({ id: home.machineIdentifier, name: home.name, uri: address, owned: false, manual: true }) },
  });
  const { page } = session;
  await onSignIn(page);
  await shown(errorBox(page).getByText(
    `The server at ${new URL(address).host} is no longer Lumaret Home, so Lumaret did not send it Lumaret Home’s access token.`,
    { exact: true },
  ));
  await reachDownloads(page, "the screen that says the address was taken");

  // Nothing was tried there: the way back is the sign-in card. The pair is forgotten, so every
  // later start ends on the plain sign-in card.
  await page.locator(".offline-banner").getByRole("button", { name: "Sign in" }).click();
  await onSignIn(page);
  await reachDownloads(page, "back on the sign-in card");
  await page.reload();
  await onSignIn(page);
  await reachDownloads(page, "at a later start");
  assertNoPageErrors(session);
});

test("the plain sign-in card, the chooser of a server that cannot be reached and the expired session's card keep their sentence and offer the downloads, whose screen says how it was reached and leads back", async () => {
  const { fake } = world();
  const home = fake.server("home");
  const cases: { name: string; fault?: Fault; signedIn: boolean; sentence: string; banner: string; back: string }[] = [
    {
      name: "the chooser, with the account service answering",
      fault: { target: "home", path: "/*", reset: true },
      signedIn: true,
      sentence: "Cannot reach Lumaret Home. Check that the server is online and reachable from this computer.",
      banner: "Cannot reach Lumaret Home. Check that the server is online and reachable from this computer.",
      back: "Choose a server",
    },
    {
      name: "the expired session's card",
      fault: { target: "account", path: "/api/v2/user", status: 401 },
      signedIn: true,
      sentence: "Your Plex session has expired. Sign in again.",
      banner: "Your Plex session has expired. Sign in again.",
      back: "Sign in",
    },
    { name: "the plain sign-in card", signedIn: false, sentence: "", banner: "You’re not signed in. Downloaded titles play from this computer.", back: "Sign in" },
  ];
  for (const c of cases) {
    await fake.control("/faults", undefined, "DELETE");
    if (c.fault) await fake.addFaults(c.fault);
    const session = await open({
      desktop: true,
      downloads: [arrival()],
      secrets: c.signedIn ? { "account-token": await fake.accountToken() } : {},
      storage: { "lumaret.server": JSON.stringify({ id: home.machineIdentifier, name: home.name, uri: home.connections[0].uri, owned: true }) },
    });
    const { page } = session;
    if (c.sentence) await shown(errorBox(page).getByText(c.sentence, { exact: true }));
    else await onSignIn(page);
    await reachDownloads(page, c.name);
    const banner = page.locator(".offline-banner");
    await shown(banner.getByRole("alert").getByText(c.banner, { exact: true })).catch(() => assert.fail(`${c.name}: the offline screen does not say “${c.banner}”`));
    assert.equal(await banner.getByRole("button", { name: "Try again" }).count(), 0, `${c.name}: nothing was tried, so there is nothing to try again`);
    await banner.getByRole("button", { name: c.back }).click();
    // Back on the screen it was opened from, with its sentence.
    if (c.sentence) await shown(errorBox(page).getByText(c.sentence, { exact: true }));
    else await onSignIn(page);
    await shown(page.getByRole("button", { name: "Downloaded titles" }));
    assertNoPageErrors(session);
  }
});

test("played offline, a downloaded next episode plays from its file, and one that is not downloaded says so and asks nothing of the server", async () => {
  const { fake } = world();
  const home = fake.server("home");
  const tv = (await serverJson(fake, "/library/sections")).Directory.find((d: { type: string }) => d.type === "show").key;
  const shows: { ratingKey: string; title: string }[] = (await serverJson(fake, `/library/sections/${tv}/all`)).Metadata;
  let show: { ratingKey: string; title: string } | undefined;
  let episodes: Record<string, unknown>[] = [];
  for (show of shows) {
    episodes = (await serverJson(fake, `/library/metadata/${show.ratingKey}/allLeaves`)).Metadata;
    if (episodes.length >= 3) break;
  }
  assert.ok(show && episodes.length >= 3, "the fake has a show of three episodes");
  const [first, second, third] = await Promise.all(
    episodes.slice(0, 3).map(async (e) => (await serverJson(fake, `/library/metadata/${e.ratingKey}`)).Metadata[0] as Record<string, unknown>),
  );
  const records = [downloaded(home.machineIdentifier, first), downloaded(home.machineIdentifier, second)];
  const session = await open({
    desktop: true,
    downloads: records,
    secrets: { "account-token": await fake.accountToken() },
    storage: {
      "lumaret.server": JSON.stringify({ id: home.machineIdentifier, name: home.name, uri: home.connections[0].uri, owned: true }),
      // The next episode waits for a click, not for a countdown.
      "lumaret.settings": JSON.stringify({ state: { autoplayNext: false }, version: 2 }),
    },
  });
  const { page, bridge } = session;
  await shown(page.getByRole("navigation", { name: "Main navigation" }));

  // The server goes; only the show's episode list still answers, as from a cache on the way.
  await fake.addFaults(
    { target: "home", path: `/library/metadata/${show!.ratingKey}/allLeaves`, delayMs: 1 },
    { target: "home", path: "/*", reset: true },
  );
  const since = await fake.lastRequest();
  await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
  await shown(page.locator(".offline-banner").getByText("Lumaret lost the connection to Lumaret Home. Downloaded titles are still available."));

  const loads = () => bridge!.player.callsOf("player_command").map((a) => a.args as string[]).filter((a) => a[0] === "loadfile").map((a) => a[1]);
  const playingFile = async (path: string) => {
    for (const started = Date.now(); loads().at(-1) !== path; await page.waitForTimeout(50)) {
      if (Date.now() - started > SCREEN_TIMEOUT) assert.fail(`the player did not load ${path}; it loaded ${JSON.stringify(loads())}`);
    }
    // Its first picture: the loading spinner has gone.
    await page.locator(".player-center").waitFor({ state: "detached", timeout: SCREEN_TIMEOUT });
  };
  const toTheEnd = async () => {
    await bridge!.emit(page, "mpv", { type: "property", name: "eof-reached", value: true });
    const next = page.getByRole("button", { name: "Play next episode" });
    await next.waitFor({ timeout: SCREEN_TIMEOUT }).catch(() => assert.fail("Up Next offers no next episode"));
    await next.click();
  };

  await page.locator(".download-section", { hasText: show!.title }).getByRole("button", { name: `Play ${String(first.title)}` }).click();
  await playingFile(records[0].filePath);
  await toTheEnd();
  await playingFile(records[1].filePath);
  await toTheEnd();

  const sentence = `“${show!.title} — ${String(third.title)}” is not downloaded, and Lumaret Home cannot be reached right now. Downloaded titles still play.`;
  const panel = page.locator(".player-error");
  await shown(panel.getByText(sentence, { exact: true })).catch(() => assert.fail(`the player did not say “${sentence}”`));
  await shown(panel.getByRole("button", { name: "Close" }));
  assert.equal(await panel.getByRole("button", { name: "Try converting" }).count(), 0, "no conversion is offered");
  assert.deepEqual(loads().filter((address) => !address.startsWith(folder)), [], "nothing was streamed");
  const asked = await fake.requests({ since, server: "home" });
  assert.deepEqual(
    asked.map((r) => r.path).filter((path) => path === `/library/metadata/${String(third.ratingKey)}` || path.startsWith("/video/") || path.startsWith("/library/parts/")),
    [],
    "the server was asked neither for the episode nor for a conversion",
  );
  assertNoPageErrors(session);
});
