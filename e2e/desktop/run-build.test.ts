// The program that `make run` starts (LUMARET_RUN_BIN, read from the Makefile by desktop.sh) is
// the shipped build even after the tests built theirs: its development commands refuse, and it
// keeps the public account service whatever LUMARET_DEV_ENDPOINTS names. The inspector follows
// the same build switch (web_page.cpp).
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { test } from "node:test";
import { FakePlexProcess } from "../support/fake-plex.ts";
import { click, eventually, freshHome, launch, lumaretBin, type Session } from "./desktop.ts";

const runBin = process.env.LUMARET_RUN_BIN ?? "";

function assertRunBin(): void {
  assert.ok(existsSync(runBin), `${runBin || "LUMARET_RUN_BIN"} is missing: run make build first`);
  assert.notEqual(runBin, lumaretBin);
}

/** Waits until the page shows `text`; answers the page's text then. */
function shows(app: Session, text: string): Promise<string> {
  return eventually(`"${text}" on screen`, async () => {
    const body = await app.execute<string>("return document.body.innerText");
    return body.includes(text) ? body : undefined;
  });
}

async function type(app: Session, css: string, text: string): Promise<void> {
  const input = (await app.command("POST", "/element", { using: "css selector", value: css })) as Record<string, string>;
  await app.command("POST", `/element/${Object.values(input)[0]}/value`, { text });
}

test("the program make run starts refuses the development commands", async () => {
  assertRunBin();
  const home = freshHome();
  const app = await launch({ bin: runBin, env: home.env });
  try {
    const refusal = { ok: false, error: "Only available in development builds." };
    assert.deepEqual(await app.invoke("debug_crash"), refusal);
    assert.deepEqual(await app.invoke("debug_freeze_ui", { seconds: 1 }), refusal);
  } finally {
    await app.close();
    await home.dispose();
  }
});

test("only the development build takes the account service it is started with", async () => {
  assertRunBin();
  const fake = await FakePlexProcess.start(["--movies", "4", "--shows", "1"]);
  const { account, signIn } = fake.addresses;
  const env = { LUMARET_DEV_ENDPOINTS: JSON.stringify({ plexTv: account, plexApp: signIn }) };
  const builds = [
    { name: "development", bin: lumaretBin, linkPage: `${account.replace("http://", "")}/link` },
    { name: "shipped", bin: runBin, linkPage: "plex.tv/link" },
  ];
  try {
    for (const build of builds) {
      const home = freshHome();
      const app = await launch({ bin: build.bin, env: { ...home.env, ...env } });
      try {
        await shows(app, `Have a code? Link with ${build.linkPage} instead`);
        if (build.name !== "development") continue;
        // The owner's manual connection is found to be the owner's: the dashboard opens.
        await click(app, "button", "Connect to a server manually");
        await type(app, 'input[placeholder="192.168.1.20:32400"]', fake.uri("home.local").replace("http://", ""));
        await type(app, 'input[type="password"]', await fake.accountToken());
        await click(app, 'button[type="submit"]', "Connect");
        await click(app, "button.account-btn");
        await click(app, ".menu-item", "Server dashboard");
        await shows(app, "Active streams");
      } finally {
        await app.close();
        await home.dispose();
      }
    }
  } finally {
    await fake.stop();
  }
});
