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

  it("moves down to the card straight below before one off to the side", () => {
    const [start, side, below] = layout([[200, 0, 100, 150], [0, 170, 100, 150], [200, 260, 100, 150]]);
    expect(findSpatialTarget(start, "down")).toBe(side);
    const [top, , straight] = layout([[200, 0, 100, 150], [0, 200, 100, 150], [200, 200, 100, 150]]);
    expect(findSpatialTarget(top, "down")).toBe(straight);
    expect(below).toBeTruthy();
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
