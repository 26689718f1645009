// What a desktop test needs to look for a sign-in's traces on disk after the sign-in is gone.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { eventually, processEnd, type Session } from "./desktop.ts";

/** The files under the program's data, configuration, cache and state folders that hold `secret`, as text or UTF-16. */
export function filesHolding(env: Record<string, string>, secret: string): string[] {
  const forms = [Buffer.from(secret, "utf8"), Buffer.from(secret, "utf16le")];
  const found: string[] = [];
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.isFile() && forms.some((form) => readFileSync(path).includes(form))) found.push(path);
    }
  };
  for (const folder of [env.XDG_DATA_HOME, env.XDG_CONFIG_HOME, env.XDG_CACHE_HOME, env.XDG_STATE_HOME]) {
    try {
      walk(folder);
    } catch {
      // not made (yet)
    }
  }
  return found;
}

export async function typeInto(app: Session, css: string, text: string): Promise<void> {
  const input = (await app.command("POST", "/element", { using: "css selector", value: css })) as Record<string, string>;
  await app.command("POST", `/element/${Object.values(input)[0]}/value`, { text });
}

export const shows = (app: Session, text: string) =>
  eventually(`"${text}" on screen`, async () => ((await app.execute<string>("return document.body.innerText")).includes(text) ? true : undefined));

/** Waits until the library grid's posters have loaded; answers their addresses. */
export const postersLoaded = (app: Session) =>
  eventually("posters loaded", async () => {
    const sources = await app.execute<string[]>(
      `const posters = [...document.querySelectorAll(".card img")].filter((i) => i.src.includes("/photo/:/transcode"));
       return posters.length > 0 && posters.every((i) => i.complete && i.naturalWidth > 0) ? posters.map((i) => i.src) : null;`,
    );
    return sources ?? undefined;
  });

/** Ends the program as closing its window does, and waits for its process to go. */
export async function closeProgram(app: Session): Promise<void> {
  const pid = app.pid();
  await app.invoke("plugin:window|close").catch(() => undefined);
  await processEnd(pid);
}

/** Checks that no file holds any of the named tokens; `when` says at which point, for the failure. */
export function assertNoFileHolds(env: Record<string, string>, tokens: Record<string, string>, when: string): void {
  for (const [name, token] of Object.entries(tokens)) {
    assert.deepEqual(filesHolding(env, token), [], `files that hold ${name} ${when}`);
  }
}
