// Nothing of a sign-in stays on disk once its token stops being the user's: not after a switch to
// another home profile (the boundary a profile's PIN guards), and not when a poster the server
// answers late arrives after "Sign out".
import { after, afterEach, before, test } from "node:test";
import { FakePlexProcess } from "../support/fake-plex.ts";
import { click, connectToFake, eventually, freshHome, launch, type Session } from "./desktop.ts";
import { assertNoFileHolds, closeProgram, postersLoaded, shows, typeInto } from "./sign-in-traces.ts";

let fake: FakePlexProcess;
let home: ReturnType<typeof freshHome>;
let app: Session | undefined;

before(async () => {
  fake = await FakePlexProcess.start(["--movies", "6", "--shows", "1"]);
});
afterEach(async () => {
  await app?.close().catch(() => {});
  app = undefined;
  await home?.dispose();
  await fake.reset();
});
after(() => fake?.stop());

/** A start signed in as the home's owner, connected to the owned server, its Movies library shown. */
async function ownerInMovies(): Promise<{ accountToken: string; serverToken: string }> {
  home = freshHome();
  app = await launch({ env: home.env });
  await connectToFake(app, fake);
  await shows(app, "Movies");
  const accountToken = (await app.value("secret_get", { key: "account-token" })) as string;
  await click(app, 'nav[aria-label="Main navigation"] .tab', "Movies");
  await click(app, ".section-tab", "Library");
  return { accountToken, serverToken: fake.server("home").accessToken };
}

test("a switch to another home profile leaves no file holding the owner's tokens", async () => {
  const owner = await ownerInMovies();
  await postersLoaded(app!);

  await click(app!, "button.account-btn");
  await click(app!, ".menu-item", "Switch profile");
  await click(app!, ".menu-item", "Kit");
  await typeInto(app!, '.dialog input[type="password"]', "1234");
  await click(app!, ".dialog button", "Switch");
  // Kit's start asks which of the home's servers to use; a row takes a click once the start is over.
  await shows(app!, "Signed in as Kit.");
  await click(app!, ".server-row:not([disabled])", "Lumaret Home");
  await click(app!, 'nav[aria-label="Main navigation"] .tab', "Movies");
  await click(app!, ".section-tab", "Library");
  await postersLoaded(app!);
  const tokens = { "the owner's account token": owner.accountToken, "the owner's server token": owner.serverToken };
  assertNoFileHolds(home.env, tokens, "while Kit uses the program");

  await closeProgram(app!);
  assertNoFileHolds(home.env, tokens, "after the program ended");
});

test("a poster the server answers after Sign out leaves no file holding the token", async () => {
  home = freshHome();
  app = await launch({ env: home.env });
  const since = await fake.lastRequest();
  await fake.addFaults({ target: "home", path: "/photo/:/transcode", delayMs: 8000 });
  await connectToFake(app, fake);
  await shows(app, "Movies");
  const owner = { accountToken: (await app.value("secret_get", { key: "account-token" })) as string, serverToken: fake.server("home").accessToken };
  const held = () => fake.requests({ server: "home", path: "/photo/:/transcode", since }).then((list) => list.filter((r) => r.fault !== null));
  await eventually("a poster held by the server", async () => ((await held()).some((r) => r.open) ? true : undefined));

  await click(app!, "button.account-btn");
  await click(app!, ".menu-item", "Sign out");
  await shows(app!, "Connect to a server manually");
  // Each held poster is answered, or given up by the program, before the program ends.
  await eventually("the held posters over", async () => ((await held()).every((r) => !r.open) ? true : undefined), 30);

  const tokens = { "the account token": owner.accountToken, "the server's token": owner.serverToken };
  assertNoFileHolds(home.env, tokens, "after signing out");
  await closeProgram(app!);
  assertNoFileHolds(home.env, tokens, "after the program ended");
});
