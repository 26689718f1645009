// The server administration screens against the fake server: every tab, and the writes they
// make as the fake received them.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Page } from "playwright-core";
import { useWorld, type Session } from "../support/browser.ts";
import type { FakePlexProcess } from "../support/fake-plex.ts";
import { assertNoPageErrors, shown } from "../support/screens.ts";
import { pollUntil } from "../support/waits.ts";

const { world, open } = useWorld();

async function openAdmin(fake: FakePlexProcess, options: { desktop?: boolean; failing?: Record<string, string> } = {}): Promise<Session> {
  const home = fake.server("home");
  const token = await fake.accountToken();
  const session = await open({
    ...options,
    secrets: options.desktop ? { "account-token": token } : undefined,
    storage: {
      ...(options.desktop ? {} : { "lumaret.dev.secret.account-token": token }),
      "lumaret.server": JSON.stringify({ id: home.machineIdentifier, name: home.name, uri: fake.uri("home.local"), owned: true }),
    },
  });
  await shown(session.page.getByRole("button", { name: "Account" }));
  await session.page.getByRole("button", { name: "Account" }).click();
  await session.page.getByText("Server dashboard").click();
  await shown(session.page.getByText("Active streams"));
  return session;
}

const tab = (page: Page, label: string) => page.locator(".settings-nav").getByRole("button", { name: label, exact: true }).click();
const writes = async (fake: FakePlexProcess, path: string, method?: string) =>
  (await fake.requests({ server: "home", path, method })).map((entry) => entry.query.filter(([key]) => key !== "X-Plex-Token"));

test("every server screen opens with the server's data", async () => {
  const session = await openAdmin(world().fake);
  const { page } = session;
  await shown(page.locator(".now-playing-row").first());
  // Each stream's progress bar lies inside its own row, not across the page.
  const outside = await page.locator(".now-playing-row").evaluateAll((rows) =>
    rows.flatMap((row) => {
      const box = row.getBoundingClientRect();
      const bar = row.querySelector(".stream-progress .bar")!.getBoundingClientRect();
      const inside = bar.width > 0 && bar.left >= box.left && bar.right <= box.right && bar.top >= box.top && bar.bottom <= box.bottom;
      return inside ? [] : [row.textContent];
    }),
  );
  assert.deepEqual(outside, []);
  await shown(page.getByText("Last 2 minutes · live"));
  await shown(page.getByText(/^Peak 100%$/));
  const screens: [string, string][] = [
    ["Activity & history", "Watch history"],
    ["General", "Plex Media Server updates"],
    ["Remote access", "Fully accessible outside your network"],
    ["Library", "Scan my library automatically"],
    ["Network", "Secure connections"],
    ["Transcoder", "Transcoder quality"],
    ["Extras", "Include Cinema Trailers from movies in my library"],
    ["Scheduled tasks", "Clean Old Bundles"],
    ["DLNA", "Enable the DLNA server"],
    ["Libraries", "Scan all"],
    ["Devices", "Devices · 5"],
    ["Troubleshooting", "Download database"],
    ["Console", "Server console"],
  ];
  for (const [label, text] of screens) {
    await tab(page, label);
    await shown(page.getByText(text, { exact: true }).first());
  }
  // Music and photo preferences stay off the library tab; remote access stays off the network tab.
  await tab(page, "Library");
  await shown(page.getByText("Analyze audio tracks for loudness"));
  assert.equal(await page.getByText("Update music automatically").count(), 0);
  assert.equal(await page.getByText("Tag photos automatically").count(), 0);
  await tab(page, "Network");
  await shown(page.getByText("List of IP addresses and networks that are allowed without auth"));
  assert.equal(await page.getByText("Enable Relay").count(), 0);
  assertNoPageErrors(session);
});

test("a preference change is saved as one request; a password is not shown and is sent once typed", async () => {
  const { fake } = world();
  const session = await openAdmin(fake);
  const { page } = session;
  await tab(page, "General");
  const password = page.getByLabel("Proxy password");
  await shown(password);
  assert.equal(await password.inputValue(), "", "the stored password is not prefilled");
  await page.getByRole("switch", { name: "Enable Plex Media Server debug logging" }).click();
  await shown(page.getByText("1 unsaved change"));
  await page.getByRole("switch", { name: "Enable Plex Media Server debug logging" }).click();
  assert.ok(await page.locator(".save-bar.hidden").count(), "toggling back leaves nothing to save");
  await page.getByRole("switch", { name: "Send crash reports to Plex" }).click();
  await password.fill("s3cret");
  await page.getByLabel("Friendly name").fill("");
  await shown(page.getByText("3 unsaved changes"));
  await page.getByRole("button", { name: "Save changes" }).click();
  await shown(page.getByText("Server settings saved"));
  assert.deepEqual(await writes(fake, "/:/prefs", "PUT"), [[["sendCrashReports", "false"], ["ProxyPassword", "s3cret"], ["FriendlyName", ""]]]);
  assertNoPageErrors(session);
});

test("remote access saves the port as typed, and the upload speed each time its field is left", async () => {
  const { fake } = world();
  const session = await openAdmin(fake);
  const { page } = session;
  await tab(page, "Remote access");
  await shown(page.getByText("Fully accessible outside your network"));
  await page.getByRole("switch", { name: "Manually specify public port" }).click();
  const port = await shown(page.getByRole("spinbutton", { name: "Public port" }));
  const apply = page.getByRole("button", { name: "Apply" });
  assert.equal(await apply.isDisabled(), true, "nothing typed yet");
  await port.fill("32401");
  await apply.click();
  await shown(page.getByText("Port saved"));
  const speed = page.getByRole("spinbutton", { name: "Internet upload speed" });
  await speed.focus();
  await speed.blur();
  await shown(page.getByText("Saved", { exact: true }));
  assert.deepEqual(await writes(fake, "/:/prefs", "PUT"), [[["ManualPortMappingMode", "true"]], [["ManualPortMappingPort", "32401"]], [["WanTotalMaxUploadRate", "0"]]]);
  assertNoPageErrors(session);
});

test("a library is created with a folder picked on the server's tree", async () => {
  const { fake } = world();
  const session = await openAdmin(fake);
  const { page } = session;
  await tab(page, "Libraries");
  await page.getByRole("button", { name: "Add library" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("tab", { name: "TV Shows" }).click();
  await dialog.locator("input").first().fill("  Cartoons ");
  await dialog.getByRole("button", { name: "Add folder" }).click();
  const picker = page.getByRole("dialog").last();
  const use = picker.getByRole("button", { name: "Use this folder" });
  assert.equal(await use.isDisabled(), true, "the root is not a folder to use");
  for (const name of ["media", "disk1", "Series"]) await picker.locator(".picker-row", { hasText: new RegExp(`^${name}$`) }).click();
  await shown(picker.getByText("/media/disk1/Series"));
  await use.click();
  await shown(dialog.getByText("/media/disk1/Series"));
  await dialog.getByRole("button", { name: "Add library" }).click();
  await shown(page.getByText("Plex is scanning it now."));
  // The name goes as typed, blanks and all.
  assert.deepEqual(await writes(fake, "/library/sections", "POST"), [[
    ["name", "  Cartoons "], ["type", "show"], ["agent", "tv.plex.agents.series"], ["scanner", "Plex TV Series"], ["language", "en-US"], ["location", "/media/disk1/Series"],
  ]]);
  await shown(page.locator(".library-row", { hasText: "Cartoons" }));
  assertNoPageErrors(session);
});

test("Add library does not wait for the agent and scanner lists", async () => {
  const { fake } = world();
  const session = await openAdmin(fake);
  const { page } = session;
  await tab(page, "Libraries");
  await fake.addFaults({ target: "home", path: "/system/agents", stall: "head" }, { target: "home", path: "/system/scanners/*", stall: "head" });
  await page.getByRole("button", { name: "Add library" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("button", { name: "Add folder" }).click();
  const picker = page.getByRole("dialog").last();
  // A folder that cannot be listed says so, rather than looking empty.
  await shown(picker.locator(".picker-row", { hasText: /^media$/ }));
  // Refused twice: the query's first try and its one retry.
  await fake.addFaults({ target: "home", path: "/services/browse/*", status: 500, times: 2 });
  await picker.locator(".picker-row", { hasText: /^media$/ }).click();
  await shown(picker.getByText("Couldn’t list this folder: The Plex server reported an error (500)."));
  await picker.getByRole("button", { name: "Computer" }).click();
  await picker.locator(".picker-row", { hasText: /^media$/ }).click();
  await shown(picker.locator(".picker-row", { hasText: /^disk1$/ }));
  await picker.getByRole("button", { name: "Use this folder" }).click();
  await dialog.getByRole("button", { name: "Add library" }).click();
  await shown(page.getByText("Plex could not process this request."));
  const [sent] = await writes(fake, "/library/sections", "POST");
  assert.deepEqual(sent.filter(([key]) => key === "agent" || key === "scanner"), [["agent", ""], ["scanner", ""]]);
  assertNoPageErrors(session);
});

test("a stream is stopped with a message", async () => {
  const { fake } = world();
  const session = await openAdmin(fake);
  const { page } = session;
  const row = page.locator(".now-playing-row", { hasText: "Living Room TV" });
  await row.getByRole("button", { name: "Stop" }).click();
  const dialog = page.getByRole("dialog");
  await shown(dialog.getByText("ada will see this message on Living Room TV."));
  await dialog.getByLabel("Message").fill("Bedtime, everyone");
  await dialog.getByRole("button", { name: "Stop stream" }).click();
  await shown(page.getByText("Stream stopped"));
  const [stop] = await writes(fake, "/status/sessions/terminate");
  assert.equal(stop.find(([key]) => key === "reason")?.[1], "Bedtime, everyone");
  await page.waitForFunction(() => ![...document.querySelectorAll(".now-playing-row")].some((r) => r.textContent?.includes("Living Room TV")));
  assertNoPageErrors(session);
});

test("the console shows live lines as text, pauses, filters by level and says when it is cut off", async () => {
  const { fake } = world();
  const session = await openAdmin(fake);
  const { page } = session;
  await tab(page, "Console");
  await shown(page.getByText("Live", { exact: true }));
  await shown(page.locator(".console-line").first());
  await shown(page.locator(".console .message", { hasText: "<img src=x onerror=alert(1)>" }).first());
  assert.equal(await page.locator(".console img, .console b").count(), 0, "server text is never markup");

  await fake.control("/admin/log", { level: 3, message: "debug-marker" });
  await shown(page.locator(".console-line", { hasText: "Error" }).first());
  assert.equal(await page.getByText("debug-marker").count(), 0, "debug lines wait for the Debug switch");
  await page.getByRole("switch", { name: "Debug" }).click();
  await shown(page.getByText("debug-marker"));

  await page.getByRole("button", { name: "Pause" }).click();
  await fake.control("/admin/log", { level: 0, message: "paused-marker" });
  await page.getByRole("button", { name: "Clear" }).click();
  await shown(page.getByText("Waiting for server log messages…"));
  await page.waitForTimeout(600);
  assert.equal(await page.locator(".console-line").count(), 0, "nothing arrives while paused");
  await page.getByRole("button", { name: "Resume" }).click();
  await shown(page.locator(".console-line").first());
  assert.equal(await page.getByText("paused-marker").count(), 0, "what came during the pause is gone");

  await fake.control("/admin/log?server=home", undefined, "DELETE");
  await shown(page.getByText("Disconnected", { exact: true }));
  assertNoPageErrors(session);
});

test("maintenance asks first, and saving a file outside the desktop app says why it cannot", async () => {
  const { fake } = world();
  const session = await openAdmin(fake);
  const { page } = session;
  await tab(page, "Troubleshooting");
  await page.locator(".pref", { hasText: "Optimize database" }).getByRole("button", { name: "Run" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
  // One library's trash fails: the others are still emptied, and the failure's sentence shows.
  await fake.addFaults({ target: "home", method: "PUT", path: "/library/sections/2/emptyTrash", status: 500 });
  await page.locator(".pref", { hasText: "Empty trash in every library" }).getByRole("button", { name: "Run" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Empty trash" }).click();
  await shown(page.getByText("The Plex server reported an error (500).", { exact: true }));
  assert.deepEqual((await fake.requests({ server: "home", path: "/library/optimize" })).length, 0, "a dismissed question sends nothing");
  // The libraries are asked together and the failure shows at the first refusal: the other may still be on its way.
  const emptied = await pollUntil(async () => (await fake.requests({ server: "home", path: "/library/sections/*", method: "PUT" })).map((e) => e.path).sort(), (paths) => paths.length >= 2, "every library's trash asked");
  assert.deepEqual(emptied, ["/library/sections/1/emptyTrash", "/library/sections/2/emptyTrash"]);
  await page.locator(".pref", { hasText: "Download logs" }).getByRole("button", { name: "Download" }).click();
  await shown(page.getByText("Saving files needs the desktop app."));

  await tab(page, "General");
  await page.getByRole("button", { name: "Check now" }).click();
  await shown(page.getByRole("button", { name: "Install now" }), 10_000);
  await page.getByRole("button", { name: "Install now" }).click();
  await shown(page.getByRole("dialog").getByText(/everyone watching is interrupted/));
  await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
  assert.equal((await fake.requests({ server: "home", path: "/updater/apply" })).length, 0);
  await shown(page.locator(".release-notes", { hasText: "A new <b>dashboard</b> chart" }));
  assertNoPageErrors(session);
});

test("on the desktop a download is saved under the name the user chose, and a save dialog that fails says so", async () => {
  const { fake } = world();
  const session = await openAdmin(fake, { desktop: true });
  const { page } = session;
  const bridge = session.bridge!;
  await tab(page, "Troubleshooting");
  const download = page.locator(".pref", { hasText: "Download logs" }).getByRole("button", { name: "Download" });
  bridge.savePath = "/home/tester/support/server-logs.zip";
  await download.click();
  await shown(page.getByText("Saved server-logs.zip"));
  const [save] = bridge.callsOf("save_url");
  assert.equal(save.args.path, "/home/tester/support/server-logs.zip");
  assert.match(String(bridge.callsOf("plugin:dialog|save")[0].args.defaultPath), /^Plex Media Server Logs \d{4}-\d{2}-\d{2}\.zip$/);

  bridge.failing.set("plugin:dialog|save", "No file chooser is available on this desktop.");
  await download.click();
  await shown(page.getByText("Couldn’t open the save dialog: No file chooser is available on this desktop."));
  assert.equal(bridge.callsOf("save_url").length, 1, "nothing is fetched without a file to write");
  assertNoPageErrors(session);
});
