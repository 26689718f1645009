// Signing out leaves no token of the sign-in on disk: connected by address and token, the home
// screen's posters are asked for with the server's token in their addresses, and the web view
// keeps the answers in its cache; after "Sign out" no file under the program's folders holds it.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { FakePlexProcess } from "../support/fake-plex.ts";
import { click, eventually, freshHome, launch, processEnd, type Session } from "./desktop.ts";

const home = freshHome();
let fake: FakePlexProcess;
let app: Session;

before(async () => {
  fake = await FakePlexProcess.start(["--movies", "6", "--shows", "1"]);
});
after(async () => {
  await app?.close().catch(() => {});
  await fake?.stop();
  await home.dispose();
});

/** The files under the program's data, configuration, cache and log folders that hold `secret`, as text or UTF-16. */
function filesHolding(secret: string): string[] {
  const forms = [Buffer.from(secret, "utf8"), Buffer.from(secret, "utf16le")];
  const found: string[] = [];
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.isFile() && forms.some((form) => readFileSync(path).includes(form))) found.push(path);
    }
  };
  for (const folder of [home.env.XDG_DATA_HOME, home.env.XDG_CONFIG_HOME, home.env.XDG_CACHE_HOME, home.env.XDG_STATE_HOME]) {
    try {
      walk(folder);
    } catch {
      // not made (yet)
    }
  }
  return found;
}

async function type(css: string, text: string): Promise<void> {
  const input = (await app.command("POST", "/element", { using: "css selector", value: css })) as Record<string, string>;
  await app.command("POST", `/element/${Object.values(input)[0]}/value`, { text });
}

const shows = (text: string) =>
  eventually(`"${text}" on screen`, async () => ((await app.execute<string>("return document.body.innerText")).includes(text) ? true : undefined));

test("after signing out, no file of the program holds the server's token", async () => {
  const token = fake.server("home").accessToken;
  const { account, signIn } = fake.addresses;
  app = await launch({ env: { ...home.env, LUMARET_DEV_ENDPOINTS: JSON.stringify({ plexTv: account, plexApp: signIn }) } });
  await click(app, "button", "Connect to a server manually");
  await type('input[placeholder="192.168.1.20:32400"]', fake.uri("home.local").replace("http://", ""));
  await type('input[type="password"]', token);
  await click(app, 'button[type="submit"]', "Connect");
  await click(app, 'nav[aria-label="Main navigation"] .tab', "Movies");
  await click(app, ".section-tab", "Library");
  await eventually("posters loaded with the token in their addresses", async () =>
    (await app.execute<number>(
      `const posters = [...document.images].filter((i) => i.src.includes(arguments[0]));
       return posters.length > 0 && posters.every((i) => i.complete && i.naturalWidth > 0) ? posters.length : 0;`,
      token,
    )) || undefined,
  );
  // Where this test looks is where the web view keeps them.
  await eventually("the token in the web view's cache", async () => (filesHolding(token).length > 0 ? true : undefined));

  await click(app, "button.account-btn");
  await click(app, ".menu-item", "Sign out");
  await shows("Connect to a server manually");
  await eventually("no file holding the token", async () => (filesHolding(token).length === 0 ? true : undefined), 30).catch(() => {
    assert.deepEqual(filesHolding(token), [], "files that still hold the token after signing out");
  });

  // Nor once the program has ended.
  const pid = app.pid();
  await app.invoke("plugin:window|close").catch(() => undefined);
  await processEnd(pid);
  assert.deepEqual(filesHolding(token), [], "files that hold the token after the program ended");
});
