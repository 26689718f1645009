import { afterEach, describe, expect, it, vi } from "vitest";
import { installPlayerBridge } from "../test/playerBridge";
import { movie } from "./fixtures";

afterEach(() => {
  vi.useRealTimers();
  delete window.__LUMARET__;
});

async function load(answers: Parameters<typeof installPlayerBridge>[0] = {}) {
  vi.resetModules();
  const bridge = installPlayerBridge(answers);
  const store = await import("./playerStore");
  const mini = await import("./mini");
  const sent = () => bridge.named("plugin:event|emit_to").map((c) => c.args.payload as Record<string, unknown>);
  return { bridge, store: store.playerStore, mini, sent };
}

describe("mini:state", () => {
  it("describes an episode and a movie", async () => {
    const { mini, store } = await load();
    const episode = movie({ type: "episode", title: "Pilot", grandparentTitle: "Northern Line", index: 3, parentIndex: 1 });
    const base = { ...store.getState(), open: true, duration: 0, position: 30 };
    expect(mini.miniStateOf({ ...base, item: episode })).toMatchObject({ title: "Northern Line", subtitle: "S1 · E3 · Pilot", loading: true });
    expect(mini.miniStateOf({ ...base, item: movie(), error: "x" })).toMatchObject({ title: "Harbour Lights", subtitle: "", loading: false, error: true });
  });

  it("sends at once on a change that shows, and position changes at most every 250 ms", async () => {
    vi.useFakeTimers();
    const { store, sent } = await load();
    store.setState({ open: true, item: movie() });
    store.setState({ position: 1 });
    expect(sent()).toHaveLength(0);
    store.setState({ mini: true });
    expect(sent()).toHaveLength(1);
    for (let i = 2; i < 12; i += 1) {
      store.setState({ position: i });
      await vi.advanceTimersByTimeAsync(50);
    }
    expect(sent().length).toBeLessThanOrEqual(4);
    store.setState({ paused: true });
    expect(sent().at(-1)).toMatchObject({ paused: true, position: 11 });
  });

  it("answers ready only while open, and runs actions only while open", async () => {
    const { bridge, store, sent } = await load();
    bridge.emit("mini:action", { type: "ready" });
    bridge.emit("mini:action", { type: "toggle" });
    expect(sent()).toHaveLength(0);
    expect(bridge.commands()).toEqual([]);
    store.setState({ open: true, item: movie(), position: 40, duration: 600 });
    bridge.emit("mini:action", { type: "ready" });
    bridge.emit("mini:action", { type: "back" });
    bridge.emit("mini:action", { type: "toggle" });
    bridge.emit("mini:action", { type: "dance" });
    expect(sent()).toHaveLength(1);
    expect(bridge.commands()).toEqual([["seek", "30.000", "absolute+exact"], ["cycle", "pause"]]);
  });
});

describe("drag gesture", () => {
  const pointer = (type: string, x: number, y: number, t: number) => {
    const event = new MouseEvent(type, { button: 0, screenX: x, screenY: y });
    Object.defineProperties(event, { timeStamp: { value: t }, pointerId: { value: 1 } });
    return event as unknown as PointerEvent;
  };
  const fire = (type: string, x: number, y: number, t: number) => {
    const event = new MouseEvent(type, { button: 0, screenX: x, screenY: y });
    Object.defineProperty(event, "timeStamp", { value: t });
    window.dispatchEvent(event);
  };

  it("a press that moves less than 4 px calls nothing native", async () => {
    const { bridge } = await load();
    const { startDrag } = await import("../mini/dragGesture");
    startDrag(pointer("pointerdown", 100, 100, 0), document.body);
    fire("pointermove", 102, 101, 10);
    fire("pointerup", 102, 101, 20);
    await new Promise((r) => setTimeout(r, 10));
    expect(bridge.calls.filter((c) => c.name.startsWith("mini_"))).toEqual([]);
  });

  it("sends the newest offset after each answer, then snaps with the kept samples' velocity and stores the corner", async () => {
    let release: () => void = () => {};
    const { bridge } = await load({
      mini_drag_start: () => null,
      mini_drag: () => new Promise<null>((resolve) => (release = () => resolve(null))),
      mini_snap: () => "tl",
    });
    const { startDrag, releaseVelocity } = await import("../mini/dragGesture");
    startDrag(pointer("pointerdown", 100, 100, 0), document.body);
    fire("pointermove", 110, 100, 10);
    fire("pointermove", 120, 100, 20);
    fire("pointermove", 130, 110, 200);
    fire("pointerup", 130, 110, 210);
    await new Promise((r) => setTimeout(r, 10));
    expect(bridge.named("mini_drag").map((c) => c.args)).toEqual([{ dx: 10, dy: 0 }]);
    release();
    await new Promise((r) => setTimeout(r, 10));
    release();
    await new Promise((r) => setTimeout(r, 10));
    expect(bridge.named("mini_drag").map((c) => c.args)).toEqual([{ dx: 10, dy: 0 }, { dx: 30, dy: 10 }]);
    const snap = bridge.named("mini_snap")[0].args as { vx: number; vy: number };
    expect(snap).toEqual(releaseVelocity([{ t: 20, x: 120, y: 100 }, { t: 200, x: 130, y: 110 }]));
    expect(localStorage.getItem("lumaret.miniCorner")).toBe("tl");
    expect(releaseVelocity([{ t: 5, x: 1, y: 1 }])).toEqual({ vx: 0, vy: 0 });
  });
});
