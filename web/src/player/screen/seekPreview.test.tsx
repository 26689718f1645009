import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialPlayerFields, usePlayerStore } from "../playerStore";
import { SeekBar } from "./SeekBar";

// jsdom fetches no images: every address given to an image element is recorded as a request the
// web view would send, and the test decides when each one arrives.
let asked: { address: string; image: HTMLImageElement }[] = [];
const addresses = () => asked.map((a) => a.address);
const arrive = (address: string) =>
  act(() => void asked.find((a) => a.address === address)!.image.dispatchEvent(new Event("load")));

beforeEach(() => {
  asked = [];
  const srcSetter = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "src")!.set!;
  vi.spyOn(HTMLImageElement.prototype, "src", "set").mockImplementation(function (this: HTMLImageElement, value: string) {
    asked.push({ address: value, image: this });
    srcSetter.call(this, value);
  });
  const setAttribute = Element.prototype.setAttribute;
  vi.spyOn(Element.prototype, "setAttribute").mockImplementation(function (this: Element, name: string, value: string) {
    if (this instanceof HTMLImageElement && name === "src") asked.push({ address: value, image: this });
    setAttribute.call(this, name, value);
  });
  // A bar 1000 px wide over a 1000 s title: the pointer's x is the time, one thumbnail per 10 s.
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ left: 0, width: 1000 } as DOMRect);
  usePlayerStore.setState({ ...initialPlayerFields, duration: 1000, previewAt: (t: number) => `/sd/${Math.floor(t / 10) * 10}` });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const shownImage = () => document.querySelector<HTMLImageElement>(".timeline-preview img")?.getAttribute("src") ?? null;
const bar = () => screen.getByRole("slider", { name: "Seek" });

// Twenty places along the bar, 10 s apart: twenty different thumbnails.
const scrubs = {
  hover: (x: number) => fireEvent.pointerMove(bar(), { clientX: x }),
  drag: (x: number) => (x === 10 ? fireEvent.pointerDown(bar(), { clientX: x }) : fireEvent.pointerMove(window, { clientX: x })),
};

describe("seek preview thumbnails", () => {
  it.each(Object.entries(scrubs))("a %s across 20 thumbnails asks the first and then only the latest, and shows the latest", (_, scrub) => {
    render(<SeekBar onScrub={() => {}} />);
    for (let x = 10; x <= 200; x += 10) scrub(x);
    expect(addresses()).toEqual(["/sd/10"]);
    expect(screen.getByText("3:20")).toBeTruthy();
    arrive("/sd/10");
    expect(addresses()).toEqual(["/sd/10", "/sd/200"]);
    expect(shownImage()).toBeNull();
    arrive("/sd/200");
    expect(addresses()).toEqual(["/sd/10", "/sd/200"]);
    expect(shownImage()).toBe("/sd/200");
    // The next place shows the one before until its own thumbnail has come.
    scrub(310);
    expect(shownImage()).toBe("/sd/200");
    arrive("/sd/310");
    expect(shownImage()).toBe("/sd/310");
  });

  // Each: how the preview came (a hover or a drag, moved on once), then how it went.
  const hides: Record<string, [keyof typeof scrubs, () => void]> = {
    "the pointer leaves the bar": ["hover", () => fireEvent.pointerLeave(bar())],
    "a drag is released": ["drag", () => act(() => void window.dispatchEvent(new MouseEvent("pointerup", { clientX: 20 })))],
    "a drag loses its release": ["drag", () => act(() => void window.dispatchEvent(new Event("pointercancel")))],
    "the bar goes away": ["hover", () => cleanup()],
  };
  it.each(Object.entries(hides))("a thumbnail still waiting when %s is never asked", (_, [how, hide]) => {
    usePlayerStore.setState({ seek: vi.fn() });
    render(<SeekBar onScrub={() => {}} />);
    scrubs[how](10);
    scrubs[how](20);
    hide();
    expect(document.querySelector(".timeline-preview")).toBeNull();
    arrive("/sd/10");
    expect(addresses()).toEqual(["/sd/10"]);
  });

  it("a preview shown again after one was left asks its own thumbnail once the one on its way has come", () => {
    render(<SeekBar onScrub={() => {}} />);
    fireEvent.pointerMove(bar(), { clientX: 10 });
    fireEvent.pointerLeave(bar());
    fireEvent.pointerMove(bar(), { clientX: 50 });
    expect(addresses()).toEqual(["/sd/10"]);
    arrive("/sd/10");
    expect(shownImage()).toBeNull();
    arrive("/sd/50");
    expect([addresses(), shownImage()]).toEqual([["/sd/10", "/sd/50"], "/sd/50"]);
  });
});
