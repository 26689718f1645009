// The program that `make run` starts (LUMARET_RUN_BIN, read from the Makefile by desktop.sh) is
// the shipped build even after the tests built theirs: its development commands refuse. The
// inspector follows the same build switch (web_page.cpp).
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { test } from "node:test";
import { freshHome, launch, lumaretBin } from "./desktop.ts";

const runBin = process.env.LUMARET_RUN_BIN ?? "";

test("the program make run starts refuses the development commands", async () => {
  assert.ok(existsSync(runBin), `${runBin || "LUMARET_RUN_BIN"} is missing: run make build first`);
  assert.notEqual(runBin, lumaretBin);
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
