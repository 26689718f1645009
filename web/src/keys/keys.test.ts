import { afterEach, describe, expect, it } from "vitest";
import { findSpatialTarget, onArrowKey } from "./arrowFocus";

/** Cards laid out at the given rectangles (left, top, width, height). */
function layout(rects: [number, number, number, number][]) {
  document.body.innerHTML = "";
  return rects.map(([left, top, width, height], i) => {
    const card = document.createElement("button");
    card.className = "card";
    card.id = `c${i}`;
    Object.defineProperty(card, "offsetParent", { get: () => document.body });
    card.getBoundingClientRect = () => ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON() {} });
    card.scrollIntoView = () => {};
    document.body.append(card);
    return card;
  });
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("arrow-key focus", () => {
  it("moves right within the row and skips cards too far above or below", () => {
    const [start, tooHigh, next] = layout([[0, 100, 100, 150], [120, 0, 100, 150], [240, 110, 100, 150]]);
    expect(findSpatialTarget(start, "right")).toBe(next);
    expect(findSpatialTarget(next, "left")).toBe(start);
    expect(findSpatialTarget(tooHigh, "right")).toBeNull();
  });

  it("moves down to the nearest row, preferring the card straight below", () => {
    // Sideways distance weighs 0.35: a nearer row wins even off to the side...
    const [start, side] = layout([[200, 0, 100, 150], [0, 170, 100, 150], [200, 260, 100, 150]]);
    expect(findSpatialTarget(start, "down")).toBe(side);
    // ...but within one row the card straight below wins.
    const [top, , straight] = layout([[200, 0, 100, 150], [0, 200, 100, 150], [200, 200, 100, 150]]);
    expect(findSpatialTarget(top, "down")).toBe(straight);
  });

  it("acts only on a focused card and leaves other keys alone", () => {
    const [a, b] = layout([[0, 0, 100, 150], [120, 0, 100, 150]]);
    a.focus();
    const event = new KeyboardEvent("keydown", { key: "ArrowRight", cancelable: true });
    onArrowKey(event);
    expect(document.activeElement).toBe(b);
    expect(event.defaultPrevented).toBe(true);
    const input = document.createElement("input");
    document.body.append(input);
    input.focus();
    const typed = new KeyboardEvent("keydown", { key: "ArrowLeft", cancelable: true });
    onArrowKey(typed);
    expect(typed.defaultPrevented).toBe(false);
  });
});

describe("shell keys", () => {
  it("opens search on Ctrl+K and goes back on Backspace outside text fields only", async () => {
    const { onShellKey } = await import("./shellBindings");
    const { useNavStore } = await import("../nav/navStore");
    useNavStore.getState().reset({ name: "home" });
    const ctrlK = new KeyboardEvent("keydown", { key: "k", ctrlKey: true, cancelable: true });
    onShellKey(ctrlK);
    expect(ctrlK.defaultPrevented).toBe(true);
    expect(useNavStore.getState().current.route.name).toBe("search");

    const input = document.createElement("input");
    document.body.append(input);
    onShellKey(new KeyboardEvent("keydown", { key: "Backspace" }));
    expect(useNavStore.getState().current.route.name).toBe("home");

    useNavStore.getState().navigate({ name: "downloads" });
    const inField = new KeyboardEvent("keydown", { key: "Backspace" });
    Object.defineProperty(inField, "target", { value: input });
    onShellKey(inField);
    expect(useNavStore.getState().current.route.name).toBe("downloads");

    document.documentElement.classList.add("player-open");
    onShellKey(new KeyboardEvent("keydown", { key: "k", ctrlKey: true }));
    expect(useNavStore.getState().current.route.name).toBe("downloads");
    document.documentElement.classList.remove("player-open");
  });
});
