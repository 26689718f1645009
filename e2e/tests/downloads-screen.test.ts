// The downloads screen in its states, with the desktop bridge faked: records handed to the page
// by download_list and changed by "download" events, while no server is reachable (the offline
// shell), and the browser preview's own form.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Page } from "playwright-core";
import { useWorld } from "../support/browser.ts";
import { assertNoPageErrors, chooseServer, chooserRows, heading, shown, signedInStorage } from "../support/screens.ts";

const { world, open } = useWorld();
const dir = "/home/tester/Videos/Lumaret";

type Status = "queued" | "downloading" | "paused" | "completed" | "failed";
function record(id: string, status: Status, raw: Record<string, unknown>, extra: Record<string, unknown> = {}) {
  return {
    id: `m1-${id}`, filePath: `${dir}/${id}.mkv`, total: 2e9, received: status === "completed" ? 2e9 : 1e9, status,
    error: null, meta: { serverId: "m1", serverName: "Den", ratingKey: id, partKey: `/library/parts/${id}`, raw }, createdAt: 1, speed: 0,
    ...extra,
  };
}
const movie = (title: string, year = 2019) => ({ type: "movie", title, year, duration: 6_300_000 });
const episode = (show: string, season: number, index: number) => ({ type: "episode", title: `Ep ${season}.${index}`, grandparentTitle: show, parentIndex: season, index });

/** The offline shell: the keyring does not answer, so no server is connected. */
const openOffline = (downloads: unknown[]) =>
  open({ desktop: true, failing: { secret_get: "The keyring is locked." }, downloads });

const section = (page: Page, name: string) => page.locator(".download-section").filter({ has: page.locator("h2", { hasText: name }) });
const rowTexts = async (page: Page, name: string) =>
  (await section(page, name).locator(".download-row h4, .download-row .dl-line").allInnerTexts()).map((t) => t.trim());

test("with no record: the storage of the download folder and “Nothing downloaded yet”", async () => {
  const session = await openOffline([]);
  const { page, bridge } = session;
  await shown(page.getByText("Nothing downloaded yet"));
  await shown(heading(page, "Downloads"));
  await shown(page.locator(".storage-card").getByText("400.0 GB free"));
  await shown(page.getByText("0 MB used by Lumaret"));
  assert.equal(await page.getByRole("button", { name: "Remove all" }).count(), 0);
  assert.deepEqual(bridge!.callsOf("disk_space").map((c) => c.args), [{ path: dir }]);
  assert.deepEqual(bridge!.callsOf("download_set_dir").map((c) => c.args), [{ dir }]);
  assertNoPageErrors(session);
});

test("records in progress, failed, paused and completed, grouped, with their actions", async () => {
  const session = await openOffline([
    record("1", "downloading", movie("Arrival"), { received: 0, speed: 0 }),
    record("2", "queued", movie("Blade")),
    record("3", "paused", movie("Coda")),
    record("4", "failed", movie("Dune"), { error: "The server does not allow downloads for this account." }),
    record("5", "failed", movie("Elf")),
    record("6", "completed", movie("Fargo", 1996), { meta: { serverId: "m1", serverName: "Den", raw: movie("Fargo", 1996), localAssets: { art: `${dir}/.Fargo.art.jpg` } } }),
    record("7", "completed", movie("Gattaca", 0), { meta: { raw: { type: "movie", title: "Gattaca" }, localAssets: { poster: `${dir}/.Gattaca.poster.jpg` } } }),
    record("8", "completed", episode("Show A", 2, 5)),
    record("9", "completed", episode("Show B", 1, 1)),
    record("10", "completed", episode("Show A", 1, 1)),
    record("11", "completed", episode("Show A", 2, 3)),
  ]);
  const { page, bridge } = session;
  const inProgress = section(page, "In progress");
  await shown(inProgress.locator("h2", { hasText: "In progress 5" }));
  assert.deepEqual(
    (await inProgress.locator(".dl-status").allInnerTexts()).map((t) => t.trim()),
    ["of 2.0 GB", "Waiting…", "Paused · 1.0 GB of 2.0 GB", "The server does not allow downloads for this account.", "Failed"],
  );
  assert.equal(await inProgress.locator(".download-row.failed").count(), 2);
  assert.equal(await inProgress.getByRole("button", { name: "Pause", exact: true }).count(), 2);
  assert.equal(await inProgress.getByRole("button", { name: "Resume", exact: true }).count(), 3);

  // Movies: newest first, a year and a duration, the server; the art fills the thumbnail, a poster shows whole.
  await shown(section(page, "Movies").locator("h2", { hasText: "Movies 2" }));
  assert.deepEqual(await rowTexts(page, "Movies"), ["Fargo", "1996 · 1h 45m · Den", "Gattaca", ""]);
  assert.equal(await section(page, "Movies").locator(".file-status").first().innerText(), "Ready offline · 2.0 GB");
  const thumbs = section(page, "Movies").locator(".dl-thumb");
  assert.equal(await thumbs.nth(0).locator("img").getAttribute("src"), `asset://localhost/${encodeURIComponent(`${dir}/.Fargo.art.jpg`)}`);
  assert.equal(await thumbs.nth(1).locator("img.poster").count(), 1);
  assert.equal(await thumbs.nth(0).getAttribute("aria-label"), "Play Fargo");

  // One group per show, in the order of its first record; episodes by season and number.
  await shown(section(page, "Show A").locator("h2", { hasText: "Show A 3 episodes" }));
  assert.deepEqual(
    (await section(page, "Show A").locator(".dl-line").allInnerTexts()).map((t) => t.trim()),
    ["S1 · E1 · Ep 1.1 · Den", "S2 · E3 · Ep 2.3 · Den", "S2 · E5 · Ep 2.5 · Den"],
  );
  await shown(section(page, "Show B").locator("h2", { hasText: "Show B 1 episode" }));
  assert.equal(await section(page, "Show B").getByRole("button", { name: "Remove all" }).count(), 0);

  // Pause all pauses what is downloading or queued; once nothing is, Resume all appears, and
  // without the records' server it resumes nothing.
  await inProgress.getByRole("button", { name: "Pause all" }).click();
  assert.deepEqual(bridge!.callsOf("download_pause").map((c) => c.args.id), ["m1-1", "m1-2"]);
  await bridge!.emit(page, "download", record("1", "downloading", movie("Arrival"), { received: 5e8, speed: 1.2e6 }));
  await shown(inProgress.getByText("500 MB of 2.0 GB · 1 MB/s"));
  await bridge!.emit(page, "download", record("1", "paused", movie("Arrival"), { received: 5e8 }));
  await bridge!.emit(page, "download", record("2", "failed", movie("Blade"), { error: "Could not reach the server: timed out" }));
  await shown(page.locator(".toast", { hasText: "Could not reach the server: timed out" }));
  await inProgress.getByRole("button", { name: "Resume all" }).click();
  assert.equal(bridge!.callsOf("download_resume").length, 0);

  // Offline, the menu of a completed record has no Details.
  await section(page, "Movies").getByRole("button", { name: "More" }).first().click();
  assert.deepEqual(await page.getByRole("menuitem").allInnerTexts(), ["Show in folder", "Remove download"]);
  await page.getByRole("menuitem", { name: "Show in folder" }).click();
  assert.deepEqual(bridge!.callsOf("plugin:opener|reveal_item_in_dir").map((c) => c.args), [{ path: `${dir}/6.mkv` }]);

  // Removing asks first; a cancelled question sends nothing.
  await section(page, "Movies").getByRole("button", { name: "More" }).first().click();
  await page.getByRole("menuitem", { name: "Remove download" }).click();
  await shown(page.getByRole("dialog").getByText("“Fargo” will be deleted from this computer. It stays available on your Plex server."));
  await page.getByRole("button", { name: "Cancel" }).click();
  assert.equal(bridge!.callsOf("download_remove").length, 0);

  await section(page, "Movies").getByRole("button", { name: "Remove all" }).click();
  const dialog = page.getByRole("dialog");
  await shown(dialog.getByText("Remove all downloaded movies?"));
  await shown(dialog.getByText("2 downloads will be deleted from this computer. They stay available on your Plex server."));
  await dialog.getByRole("button", { name: "Remove" }).click();
  await shown(page.locator(".download-row").first());
  assert.deepEqual(bridge!.callsOf("download_remove").map((c) => c.args), [
    { id: "m1-6", deleteFiles: true },
    { id: "m1-7", deleteFiles: true },
  ]);
  await bridge!.emit(page, "download-removed", "m1-6");
  await bridge!.emit(page, "download-removed", "m1-7");
  await section(page, "Movies").waitFor({ state: "detached" });
  assertNoPageErrors(session);
});

test("a completed title plays from its thumbnail; a title in progress does not", async () => {
  const session = await openOffline([record("1", "paused", movie("Arrival")), record("6", "completed", movie("Fargo"))]);
  const { page } = session;
  await shown(section(page, "In progress").locator(".download-row"));
  assert.equal(await section(page, "In progress").locator(".dl-thumb").getAttribute("aria-disabled"), "true");
  assert.equal(await section(page, "Movies").locator(".dl-thumb").getAttribute("aria-disabled"), "false");
  await shown(section(page, "Movies").getByRole("button", { name: "Play", exact: true }));
  assertNoPageErrors(session);
});

test("the browser preview says downloads need the desktop app", async () => {
  const { fake } = world();
  const session = await open({ storage: await signedInStorage(fake) });
  const { page } = session;
  await chooserRows(page);
  await chooseServer(page, "Lumaret Home");
  await page.locator('nav[aria-label="Main navigation"]').getByRole("button", { name: "Downloads" }).click();
  await shown(page.getByText("Downloads need the desktop app"));
  await shown(page.getByText("Install the Lumaret desktop app to save movies and episodes for offline viewing."));
  assert.equal(await page.locator(".storage-card").count(), 0);
  assertNoPageErrors(session);
});
