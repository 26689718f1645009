// The item dialogs in the browser preview against the fake: an edit with its locks and tags,
// a fixed match, a chosen and an uploaded poster, a new collection and playlist, media info.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import type { Page } from "playwright-core";
import { useWorld, type Session } from "../support/browser.ts";
import { assertNoPageErrors, connectedStorage, shown } from "../support/screens.ts";

const { world, open } = useWorld(["--movies", "12", "--shows", "2", "--seed", "5"]);

/** Waits for a toast with the text that no earlier call has seen: the last one may still show. */
const toast = async (page: Page, text: string) => {
  const fresh = await shown(page.locator(".toast:not([data-seen])", { hasText: text }).first());
  await fresh.evaluate((element) => element.setAttribute("data-seen", ""));
  return fresh;
};
const query = (entry: { query: [string, string][] }) => Object.fromEntries(entry.query);
const writes = (since: number) => world().fake.requests({ server: "home", since, mutation: 1 });

/** Opens the detail screen of the grid's n-th movie; each test takes its own title. */
async function movieAt(n: number): Promise<{ session: Session; page: Page; title: string }> {
  const session = await open({ storage: await connectedStorage(world().fake) });
  const { page } = session;
  await shown(page.getByRole("tablist", { name: "Featured titles" }));
  await page.getByRole("button", { name: "Movies", exact: true }).click();
  await page.getByRole("tab", { name: "Library" }).click();
  const card = await shown(page.locator(".library-grid .card").nth(n));
  const title = (await card.getAttribute("aria-label"))!;
  await card.click();
  await shown(page.getByRole("button", { name: "More actions" }));
  return { session, page, title };
}

async function menu(page: Page, ...path: string[]): Promise<void> {
  await page.getByRole("button", { name: "More actions" }).click();
  for (const entry of path.slice(0, -1)) await page.getByRole("menuitem", { name: entry }).hover();
  await page.getByRole("menuitem", { name: path.at(-1) }).click();
}

test("an edit saves its fields, locks and a tag with a comma, and the page shows it after the refresh", async () => {
  const { session, page } = await movieAt(0);
  await menu(page, "Manage", "Edit metadata…");
  const dialog = page.getByRole("dialog");
  const titleField = await shown(dialog.getByRole("textbox", { name: "Title", exact: true }));
  await titleField.fill("Harbour Lights Redux");
  await dialog.locator(".field", { hasText: "Studio" }).locator(".lock-toggle").click();
  await dialog.getByRole("tab", { name: "Tags" }).click();
  const genres = dialog.getByLabel("Add to Genres");
  await genres.fill("Sci-Fi, Drama");
  await genres.press("Enter");
  let since = await world().fake.lastRequest();
  await dialog.getByRole("button", { name: "Save" }).click();
  await toast(page, "Metadata saved");
  const [edit] = await writes(since);
  const sent = query(edit);
  assert.equal(sent["title.value"], "Harbour Lights Redux");
  assert.equal(sent["title.locked"], "1");
  assert.equal(sent["studio.locked"], "1");
  assert.equal(sent["studio.value"], undefined, "a lock alone sends no value");
  assert.ok(Object.values(sent).includes("Sci-Fi, Drama"), JSON.stringify(sent));
  await shown(page.locator("h1", { hasText: "Harbour Lights Redux" }).or(page.getByRole("heading", { name: "Harbour Lights Redux" })).first());

  // Removing the tag with a comma removes exactly that tag.
  await menu(page, "Manage", "Edit metadata…");
  await dialog.getByRole("tab", { name: "Tags" }).click();
  await dialog.getByRole("button", { name: "Remove Sci-Fi, Drama" }).click();
  since = await world().fake.lastRequest();
  await dialog.getByRole("button", { name: "Save" }).click();
  await toast(page, "Metadata saved");
  const [removal] = await writes(since);
  assert.deepEqual(String(query(removal)["genre[].tag.tag-"]).split(",").map(decodeURIComponent), ["Sci-Fi, Drama"]);
  assertNoPageErrors(session);
});

test("a match is fixed, a poster chosen from the alternatives and another uploaded", async () => {
  const { session, page } = await movieAt(1);
  await menu(page, "Manage", "Fix match…");
  const dialog = page.getByRole("dialog");
  const row = await shown(dialog.locator(".match-row").nth(1));
  const name = (await row.locator("b").innerText()).trim();
  let since = await world().fake.lastRequest();
  await row.click();
  await toast(page, `Matched to “${name}”. Plex is updating its metadata.`);
  const [match] = await writes(since);
  assert.equal(match.path.endsWith("/match"), true);
  assert.equal(query(match).name, name);
  await shown(page.getByRole("heading", { name }).or(page.locator("h1", { hasText: name })).first());

  await menu(page, "Manage", "Change poster…");
  await dialog.locator(".artwork-option").nth(2).click();
  await toast(page, "Updated the poster");

  const file = join(mkdtempSync(join(tmpdir(), "lumaret-poster-")), "poster.png");
  writeFileSync(file, Buffer.from("89504e470d0a1a0a0000000d4948445200000001000000010806000000", "hex"));
  await menu(page, "Manage", "Change poster…");
  since = await world().fake.lastRequest();
  const chooser = page.waitForEvent("filechooser");
  await dialog.getByRole("button", { name: "Upload image" }).click();
  await (await chooser).setFiles(file);
  await toast(page, "Uploaded a new poster");
  const [upload] = await writes(since);
  assert.deepEqual([upload.method, upload.path.endsWith("/posters")], ["POST", true]);
  assertNoPageErrors(session);
});

test("a title joins a new collection and a new playlist; media info lists its versions and streams", async () => {
  const { session, page, title } = await movieAt(2);
  await menu(page, "Add to collection…");
  const dialog = page.getByRole("dialog");
  await dialog.getByPlaceholder("New collection name").fill("  Rainy Sundays ");
  await dialog.getByRole("button", { name: "Create" }).click();
  await toast(page, "Added to “Rainy Sundays”");
  // Once the title's page has fetched it again, the dialog offers the collection as joined.
  let joined = false;
  for (let attempt = 0; attempt < 20 && !joined; attempt++) {
    await menu(page, "Add to collection…");
    joined = await (await shown(dialog.getByRole("button", { name: /Rainy Sundays/ }))).isDisabled();
    await page.keyboard.press("Escape");
    if (!joined) await page.waitForTimeout(250);
  }
  assert.ok(joined, "the title belongs to the new collection");

  await menu(page, "Add to playlist…");
  await dialog.getByPlaceholder("New playlist name").fill("Weekend");
  await dialog.getByRole("button", { name: "Create" }).click();
  await toast(page, "Created “Weekend”");
  await menu(page, "Add to playlist…");
  await shown(dialog.getByRole("button", { name: /Weekend/ }));
  await page.keyboard.press("Escape");

  await menu(page, "Media info");
  await shown(dialog.getByRole("heading", { name: "Media info" }));
  await shown(dialog.locator(".media-version").first());
  const streams = await dialog.locator(".media-streams tr").count();
  assert.ok(streams >= 2, `streams listed: ${streams}`);
  assert.ok((await dialog.locator(".media-file").first().innerText()).includes(title.split(" ")[0]));
  assertNoPageErrors(session);
});
