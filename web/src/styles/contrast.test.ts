// Small text must stay readable: every text colour of the design tokens keeps a contrast of at
// least 4.5:1 on every surface it is drawn on.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

// Vitest runs from the page's folder.
const styles = readFileSync(join(process.cwd(), "src/styles/global.css"), "utf8");

const tokens = Object.fromEntries(
  [...styles.matchAll(/--([a-z0-9-]+):\s*(#[0-9a-f]{6})\b/gi)].map((m) => [m[1], m[2]]),
);

function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((i) => {
    const c = parseInt(hex.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

const contrast = (a: string, b: string) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

describe("text contrast", () => {
  const texts = ["text", "muted", "dim", "accent", "danger", "success", "warning"];
  const surfaces = ["bg", "bg-raised", "panel", "panel-2", "panel-3"];
  it.each(texts.flatMap((text) => surfaces.map((surface) => [text, surface])))("--%s on --%s is at least 4.5:1", (text, surface) => {
    expect(contrast(tokens[text], tokens[surface])).toBeGreaterThanOrEqual(4.5);
  });
});
