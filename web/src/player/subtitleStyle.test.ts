import { afterEach, describe, expect, it, vi } from "vitest";
import { installPlayerBridge } from "../test/playerBridge";
import { settingsDefaults } from "../stores/settingsStore";

afterEach(() => {
  delete window.__LUMARET__;
});

/** An mpv that knows only the names of libmpv 0.35: no "sub-outline-*", no "sub-border-style". */
async function oldMpv() {
  vi.resetModules();
  const refused = new Set(["sub-outline-color", "sub-outline-size", "sub-border-style"]);
  const bridge = installPlayerBridge({
    player_set: ({ name }) => {
      if (refused.has(String(name))) throw `${String(name)}: property not found`;
      return null;
    },
  });
  const { applySubtitleStyle, mpvColor } = await import("./trackChoice");
  return { bridge, applySubtitleStyle, mpvColor };
}

describe("subtitle style", () => {
  it("falls back to the older property names, and keeps the back colour clear when no box is asked for", async () => {
    const { bridge, applySubtitleStyle, mpvColor } = await oldMpv();
    expect(mpvColor("#ffe14d")).toBe("#FFFFE14D");
    await applySubtitleStyle({ ...settingsDefaults, subtitlePosition: "high", subtitleEdge: "raised" });
    const set = Object.fromEntries(bridge.sets());
    expect(set).toMatchObject({
      "sub-color": "#FFFFFFFF",
      "sub-margin-y": 80,
      "sub-border-color": "#FF000000",
      "sub-border-size": 1.3,
      "sub-shadow-offset": 1.6,
      "sub-back-color": "#00000000",
    });
  });

  it("a translucent box on an mpv without background-box becomes an opaque box in the box colour", async () => {
    const { bridge, applySubtitleStyle } = await oldMpv();
    await applySubtitleStyle({ ...settingsDefaults, subtitleBox: "translucent" });
    const sets = bridge.sets();
    expect(sets.filter(([n]) => n === "sub-back-color").map(([, v]) => v)).toEqual(["#A0000000"]);
    expect(sets.filter(([n]) => n === "sub-border-color").map(([, v]) => v).at(-1)).toBe("#A0000000");
    expect(sets.filter(([n]) => n === "sub-border-size").map(([, v]) => v).at(-1)).toBe(3);
  });
});
