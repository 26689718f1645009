// The settings screen's application tabs in the browser preview against the fake server: every
// tab opens with its rows, and a change is kept in the settings record.
import assert from "node:assert/strict";
import { test } from "node:test";
import { useWorld } from "../support/browser.ts";
import { assertNoPageErrors, shown, storage } from "../support/screens.ts";
import { pollUntil } from "../support/waits.ts";

const { world, open } = useWorld();

test("every application tab shows its rows and a change is saved", async () => {
  const { fake } = world();
  const home = fake.server("home");
  const session = await open({
    storage: {
      "lumaret.dev.secret.account-token": await fake.accountToken(),
      "lumaret.server": JSON.stringify({ id: home.machineIdentifier, name: home.name, uri: fake.uri("home.local"), owned: true }),
    },
  });
  const { page } = session;
  await shown(page.getByRole("button", { name: "Settings", exact: true }));
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  await shown(page.getByText("Lumaret / This computer"));

  const tabs: [string, string[]][] = [
    ["General", ["Your Plex account and the server Lumaret is browsing.", "Start on", "Mark as watched at"]],
    ["Playback", ["On your local network", "Hardware decoding", "Autoplay next episode", "Arrow-key seek"]],
    ["Audio & subtitles", ["Preferred audio language", "Show subtitles", "Text colour", "Position"]],
    ["Interface", ["Artwork colour wash", "Poster size", "Reduce motion"]],
    ["Downloads", ["Download folder", "Resume interrupted downloads"]],
    ["Keyboard shortcuts", ["Go back or close a dialog", "Compare with enhancement off"]],
    ["About & updates", ["You’re up to date", "Plex client identifier", "Reset preferences"]],
  ];
  for (const [label, texts] of tabs) {
    await page.locator(".settings-nav").getByRole("button", { name: label, exact: true }).click();
    await pollUntil(() => page.locator(".page-title").textContent(), (title) => title === label, `the ${label} tab's title`);
    for (const text of texts) await shown(page.getByText(text, { exact: true }).first());
  }
  // In the preview there is no updater: the check button is disabled.
  assert.equal(await page.getByRole("button", { name: "Check now" }).isDisabled(), true);

  await page.locator(".settings-nav").getByRole("button", { name: "Audio & subtitles", exact: true }).click();
  await page.getByRole("radio", { name: "Yellow" }).click();
  await page.getByRole("tab", { name: "Solid" }).click();
  await shown(page.locator(".subtitle-preview-text.solid"));
  const saved = JSON.parse((await storage(page))["lumaret.settings"]).state;
  assert.equal(saved.subtitleColor, "#FFE14D");
  assert.equal(saved.subtitleBox, "solid");

  // The server mode keeps the frame: the mode switch opens the dashboard.
  await page.getByRole("tab", { name: "Plex server" }).click();
  await shown(page.getByText(`Plex server / ${home.name}`));
  assertNoPageErrors(session);
});
