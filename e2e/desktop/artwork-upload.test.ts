// A poster uploaded from a file in the real program: the page's body of bytes travels through
// the native HTTP bridge to the server, which then serves the very same bytes.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { FakePlexProcess } from "../support/fake-plex.ts";
import { connectToFake, eventually, freshHome, launch, type Session } from "./desktop.ts";

const home = freshHome();
const folder = mkdtempSync(join(tmpdir(), "lumaret-upload-"));
let fake: FakePlexProcess;
let app: Session;

/** Clicks the first element that matches and holds the text, once it is there. */
async function click(selector: string, text = ""): Promise<void> {
  await eventually(`${selector} "${text}"`, () =>
    app
      .execute<boolean>(
        `const [selector, text] = arguments;
         const found = [...document.querySelectorAll(selector)].find((e) => e.textContent.includes(text) || (e.getAttribute("aria-label") ?? "").includes(text));
         if (found) found.click();
         return found ? true : null;`,
        selector,
        text,
      )
      .then((v) => v || undefined),
  );
}

async function hover(selector: string, text: string): Promise<void> {
  await eventually(`${selector} "${text}"`, () =>
    app
      .execute<boolean>(
        `const [selector, text] = arguments;
         const found = [...document.querySelectorAll(selector)].find((e) => e.textContent.includes(text));
         if (found) for (const type of ["pointerover", "pointerenter", "mouseover", "mouseenter", "pointermove", "mousemove"]) found.dispatchEvent(new MouseEvent(type, { bubbles: true }));
         return found ? true : null;`,
        selector,
        text,
      )
      .then((v) => v || undefined),
  );
}

before(async () => {
  fake = await FakePlexProcess.start(["--movies", "6", "--shows", "1"]);
  app = await launch({ env: home.env });
  await connectToFake(app, fake);
});

after(async () => {
  await app?.close();
  await fake?.stop();
  await home.dispose();
  rmSync(folder, { recursive: true, force: true });
});

test("a poster uploaded from a file reaches the server byte for byte", async () => {
  const poster = join(folder, "poster.png");
  const bytes = Buffer.concat([Buffer.from("89504e470d0a1a0a", "hex"), Buffer.alloc(200_000, 7)]);
  writeFileSync(poster, bytes);

  await click("nav.tabs button", "Movies");
  await click("[role=tab]", "Library");
  await click(".library-grid .card");
  await click("button", "More actions");
  await hover(".menu-item", "Manage");
  await click(".menu-item", "Change poster");
  // WebDriver hands the file to the dialog's file input, as the system's chooser would.
  const input = (await eventually("the file input", () =>
    app.command("POST", "/element", { using: "css selector", value: ".dialog input[type=file]" }).catch(() => undefined),
  )) as Record<string, string>;
  await app.command("POST", `/element/${Object.values(input)[0]}/value`, { text: poster });

  const [upload] = await eventually("the upload", async () => {
    const found = await fake.requests({ server: "home", method: "POST" });
    return found.length ? found : undefined;
  }, 60);
  assert.match(upload.path, /^\/library\/metadata\/\d+\/posters$/);
  const token = fake.server("home").accessToken;
  const id = upload.path.split("/")[3];
  const item = await (await fetch(`${fake.uri("home.local")}/library/metadata/${id}?X-Plex-Token=${token}`, { headers: { Accept: "application/json" } })).json();
  const thumb = item.MediaContainer.Metadata[0].thumb as string;
  const served = Buffer.from(await (await fetch(`${fake.uri("home.local")}${thumb}?X-Plex-Token=${token}`)).arrayBuffer());
  assert.ok(served.equals(bytes), "the server holds the file's bytes");
  await eventually("the toast", async () => ((await app.execute<string>("return document.body.innerText")).includes("Uploaded a new poster") ? true : undefined), 20);
});
