// A server file saved by the real program: the troubleshooting screen asks where through the
// system's save dialog, and save_url writes the server's zip to the chosen file.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { FakePlexProcess } from "../support/fake-plex.ts";
import { click, connectToFake, eventually, freshHome, launch, xdotool, type Session } from "./desktop.ts";

const home = freshHome();
const folder = mkdtempSync(join(tmpdir(), "lumaret-saved-"));
let fake: FakePlexProcess;
let app: Session;

const pageText = () => app.execute<string>("return document.body.innerText");

before(async () => {
  fake = await FakePlexProcess.start();
  app = await launch({ env: home.env });
  await connectToFake(app, fake);
});

after(async () => {
  await app?.close();
  await fake?.stop();
  await home.dispose();
  rmSync(folder, { recursive: true, force: true });
});

test("the database download goes through the save dialog into the chosen file", async () => {
  // The account menu can close again while the connection settles: open it until the item shows.
  await eventually("the account menu's Server dashboard", async () =>
    (await app.execute<boolean>(`
      const item = [...document.querySelectorAll(".menu-item")].find((e) => e.textContent.includes("Server dashboard"));
      if (item) item.click();
      else if (!document.querySelector(".menu-item")) document.querySelector("button.account-btn")?.click();
      return Boolean(item);`)) || undefined,
  );
  await click(app, ".settings-link", "Troubleshooting");
  await click(app, ".pref", "Download database", "button");

  // The system's save dialog, with the suggested name; a path typed into its name field wins.
  const dialog = await eventually("the save dialog", async () => (await xdotool("search", "--onlyvisible", "--name", "^Save as$")).split("\n")[0] || undefined, 30);
  const target = join(folder, "server-database.zip");
  await xdotool("windowactivate", "--sync", dialog);
  await xdotool("key", "ctrl+a");
  await xdotool("type", "--delay", "20", target);
  await xdotool("key", "Return");

  await eventually("the saved file", async () => (existsSync(target) ? true : undefined), 30).catch(async (error) => {
    throw new Error(`${error.message}; the folder holds ${JSON.stringify(readdirSync(folder))}; the page says: ${await pageText()}`);
  });
  const saved = readFileSync(target);
  const served = Buffer.from(await (await fetch(`${fake.uri("home.local")}/diagnostics/databases?X-Plex-Token=${fake.server("home").accessToken}`)).arrayBuffer());
  assert.ok(saved.equals(served), "the file holds the server's zip, byte for byte");
  await eventually("the saved toast", async () => ((await pageText()).includes("Saved server-database.zip") ? true : undefined), 15);
  const [asked] = await fake.requests({ server: "home", path: "/diagnostics/databases" });
  assert.ok(asked.query.some(([key]) => key === "X-Plex-Token"), "the address is signed");
  assert.ok(!(await pageText()).includes(fake.server("home").accessToken), "the token is never shown");
});
