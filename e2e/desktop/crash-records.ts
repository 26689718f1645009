// What a program that died in a desktop test left in its log folder, told in the test's output:
// the home that holds the record is removed at clean-up, and a death seen once in twenty loaded
// runs is lost with it. Each crash line is printed with the crashing thread's backtrace from its
// dump, and the dump is copied where the output names it.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import { basename, join } from "node:path";
import { repoRoot } from "../support/paths.ts";

/** Where the dumps of programs that died in a run are kept (ignored by git, as the screenshots). */
export const keptDumpsDir = `${repoRoot}e2e/artifacts/dumps`;

/** The program's log folder for the environment it runs with. */
export function logFolder(env: Record<string, string | undefined>): string {
  const state = env.XDG_STATE_HOME ?? process.env.XDG_STATE_HOME ?? join(env.HOME ?? process.env.HOME ?? "", ".local", "state");
  return join(state, "tv.lumaret.desktop", "logs");
}

/** The log's crash entries (their first lines), oldest first. */
export function crashLines(logs: string): string[] {
  const file = join(logs, "diagnostics.log");
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\n")
    .filter((line) => /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC {2}crash: /.test(line));
}

function backtrace(bin: string, dump: string): string {
  try {
    const out = execFileSync("gdb", ["-batch", "-nx", "-ex", "bt 30", bin, dump], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], timeout: 120_000 });
    return out.split("\n").filter((line) => /^(#\d+ |Program terminated)/.test(line)).join("\n");
  } catch (error) {
    return `gdb could not read the dump: ${String(error)}`;
  }
}

/**
 * The report of the crash entries written since `seen` of them were there: each line, then the
 * crashing thread's backtrace from its dump (read with `bin`, the program that wrote it) and
 * where the dump is kept. Empty when there is none.
 */
export function crashReport(logs: string, bin: string, seen: number): string {
  const parts: string[] = [];
  for (const line of crashLines(logs).slice(seen)) {
    parts.push(`The program died in this test; its crash line:\n  ${line}`);
    const dump = / wrote (\/.+)$/.exec(line)?.[1];
    if (!dump || !existsSync(dump)) continue;
    mkdirSync(keptDumpsDir, { recursive: true });
    const kept = join(keptDumpsDir, basename(dump));
    copyFileSync(dump, kept);
    parts.push(`The crashing thread, from its dump (kept as ${kept}, of ${bin}):\n${backtrace(bin, dump)}`);
  }
  return parts.join("\n");
}
