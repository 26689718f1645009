// The page's modules form no import circle: a circle lets a module run before one it needs has
// finished, so a value it reads at load time is still undefined, and it ties together layers
// that the page keeps apart.
import madge from "madge";
import { resolve } from "node:path";
import { expect, it } from "vitest";

const src = import.meta.dirname;

it("the page's modules import no circle", async () => {
  // The TypeScript reader inside madge warns about its own use of a deprecated node field.
  const quiet = process.noDeprecation;
  process.noDeprecation = true;
  try {
    const graph = await madge(src, { fileExtensions: ["ts", "tsx"], tsConfig: resolve(src, "../tsconfig.json") });
    expect(graph.circular()).toEqual([]);
    // Every import of the page's own files was followed: only these two lie outside src.
    expect(graph.warnings().skipped.sort()).toEqual(["@fontsource-variable/inter", "fake-plex"]);
  } finally {
    process.noDeprecation = quiet;
  }
});
