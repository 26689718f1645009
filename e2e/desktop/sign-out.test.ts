// Signing out leaves no token of the sign-in on disk: connected by address and token, the home
// screen's posters come from the server, and the web view keeps what it loads; neither while
// signed in, nor after "Sign out", nor once the program has ended does a file hold the token.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { FakePlexProcess } from "../support/fake-plex.ts";
import { click, freshHome, launch, type Session } from "./desktop.ts";
import { assertNoFileHolds, closeProgram, postersLoaded, shows, typeInto } from "./sign-in-traces.ts";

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

test("no file of the program holds the server's token, before or after signing out", async () => {
  const token = fake.server("home").accessToken;
  const { account, signIn } = fake.addresses;
  app = await launch({ env: { ...home.env, LUMARET_DEV_ENDPOINTS: JSON.stringify({ plexTv: account, plexApp: signIn }) } });
  await click(app, "button", "Connect to a server manually");
  await typeInto(app, 'input[placeholder="192.168.1.20:32400"]', fake.uri("home.local").replace("http://", ""));
  await typeInto(app, 'input[type="password"]', token);
  await click(app, 'button[type="submit"]', "Connect");
  await click(app, 'nav[aria-label="Main navigation"] .tab', "Movies");
  await click(app, ".section-tab", "Library");
  const posters = await postersLoaded(app);
  assert.deepEqual(posters.filter((src) => src.includes(token)), [], "poster addresses that hold the token");
  assertNoFileHolds(home.env, { "the server's token": token }, "while signed in");

  await click(app, "button.account-btn");
  await click(app, ".menu-item", "Sign out");
  await shows(app, "Connect to a server manually");
  assertNoFileHolds(home.env, { "the server's token": token }, "after signing out");

  await closeProgram(app);
  assertNoFileHolds(home.env, { "the server's token": token }, "after the program ended");
});
