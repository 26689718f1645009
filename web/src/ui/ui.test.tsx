import { QueryObserver } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAccountStore } from "../account/accountStore";
import { ServerClient } from "../plex/serverClient";
import type { LibrarySection } from "../plex/sections";
import { Artwork, Select } from "./controls";
import { ConfirmHost } from "./Dialog";
import { confirm, prompt } from "./dialogs";
import { MenuLayer } from "./MenuLayer";
import { placeMenu, useMenuStore } from "./menus";
import { liveQuery, pickSection, queryClient, refetchOnFocus } from "./queryClient";
import { toast, useToastStore } from "./toasts";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("toasts", () => {
  it("shows at most three, oldest out first; errors stay 6 s, others 3.4 s", () => {
    vi.useFakeTimers();
    useToastStore.setState({ toasts: [] });
    toast("a", "error");
    toast("b");
    toast("c");
    toast("d", "success");
    const messages = () => useToastStore.getState().toasts.map((t) => t.message);
    expect(messages()).toEqual(["b", "c", "d"]);
    toast("e", "error");
    vi.advanceTimersByTime(3400);
    expect(messages()).toEqual(["e"]);
    vi.advanceTimersByTime(2600);
    expect(messages()).toEqual([]);
  });
});

describe("menu placement", () => {
  const win = { width: 1000, height: 700 };
  it.each([
    ["shifts left to stay 8 px inside", { x: 950, y: 100, w: 220, h: 200, level: 0 }, { left: 772, top: 100 }],
    ["flips above the button near the bottom", { x: 100, y: 656, w: 220, h: 200, level: 0, anchor: { left: 100, top: 610, right: 180, bottom: 650 } }, { left: 100, top: 404 }],
    ["opens a submenu to the left when it does not fit", { x: 904, y: 100, w: 200, h: 100, level: 1, altX: 676 }, { left: 476, top: 100 }],
    ["lines up right edges with align end", { x: 500, y: 50, w: 250, h: 100, level: 0, align: "end" as const }, { left: 250, top: 50 }],
    ["pushes up a menu at a point near the bottom", { x: 10, y: 650, w: 220, h: 100, level: 0 }, { left: 10, top: 592 }],
  ])("%s", (_name, panel, expected) => {
    expect(placeMenu(panel, win)).toEqual(expected);
  });

  it("Escape closes the open menu before any other key handler sees it", () => {
    const other = vi.fn();
    window.addEventListener("keydown", other);
    render(<MenuLayer />);
    const onClose = vi.fn();
    act(() => useMenuStore.getState().open({ items: [{ label: "One" }], x: 0, y: 0, onClose }));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(useMenuStore.getState().menu).toBeNull();
    expect(onClose).toHaveBeenCalledOnce();
    expect(other).not.toHaveBeenCalled();
    window.removeEventListener("keydown", other);
  });

  it("arrow keys move through a menu and its submenu, and the focus returns to the opener", () => {
    render(<><button type="button">Account</button><MenuLayer /></>);
    const opener = screen.getByRole("button", { name: "Account" });
    opener.focus();
    const chosen = vi.fn();
    act(() =>
      useMenuStore.getState().open({
        items: [
          { heading: "Ada" },
          { label: "Server" },
          { label: "Off", disabled: true },
          { label: "Switch profile", submenu: [{ label: "Ada", checked: true }, { label: "Kit", checked: false, onSelect: chosen }] },
          { divider: true },
          { label: "Sign out" },
        ],
        x: 0,
        y: 0,
      }),
    );
    const focused = () => document.activeElement?.textContent;
    const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    expect(focused()).toBe("Server");
    press("ArrowDown");
    expect(focused()).toBe("Switch profile");
    press("ArrowDown");
    expect(focused()).toBe("Sign out");
    press("ArrowDown");
    expect(focused()).toBe("Server");
    press("End");
    press("ArrowUp");
    press("ArrowRight");
    expect(focused()).toBe("Ada");
    press("ArrowDown");
    expect(focused()).toBe("Kit");
    press("ArrowLeft");
    expect(focused()).toBe("Switch profile");
    fireEvent.click(document.activeElement!, { detail: 0 });
    expect(focused()).toBe("Ada");
    press("ArrowUp");
    fireEvent.click(document.activeElement!);
    expect(chosen).toHaveBeenCalledOnce();
    expect(document.activeElement).toBe(opener);
  });

  it("a select whose value matches no option shows its placeholder, else Choose", () => {
    const options = [{ value: "a", label: "A" }];
    render(<><Select value="zz" options={options} onChange={() => {}} placeholder="Pick one" /><Select value="zz" options={options} onChange={() => {}} /></>);
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Pick one", "Choose"]);
  });
});

describe("artwork", () => {
  /** Loads the image as a browser would: complete, with its size, then the load event. */
  const load = (image: HTMLImageElement) => {
    Object.defineProperty(image, "complete", { value: true, configurable: true });
    Object.defineProperty(image, "naturalWidth", { value: 240, configurable: true });
    fireEvent.load(image);
  };

  it("is ready from its load, stays ready when its classes change, and starts over with a new address", () => {
    const { container, rerender } = render(<Artwork src="http://x/a.png" className="cover" />);
    const image = container.querySelector("img")!;
    expect(image.classList.contains("ready")).toBe(false);
    load(image);
    expect(image.className).toBe("artwork cover ready");
    rerender(<Artwork src="http://x/a.png" className="cover wide" />);
    expect(image.className).toBe("artwork cover wide ready");
    // A new address: not loaded yet.
    Object.defineProperty(image, "complete", { value: false, configurable: true });
    rerender(<Artwork src="http://x/b.png" className="cover wide" />);
    expect(image.classList.contains("ready")).toBe(false);
  });

  it("shows its fallback when the image fails, until the address changes", () => {
    const { container, rerender } = render(<Artwork src="http://x/a.png" fallback="Night Harbor" />);
    fireEvent.error(container.querySelector("img")!);
    expect(container.textContent).toBe("Night Harbor");
    rerender(<Artwork src="http://x/b.png" fallback="Night Harbor" />);
    expect(container.querySelector("img")?.getAttribute("src")).toBe("http://x/b.png");
  });
});

describe("confirm and prompt", () => {
  it("answers an empty prompt with empty text, a cancelled one with nothing, a replaced one as cancelled", async () => {
    render(<ConfirmHost />);
    let answer: Promise<string | null>;
    act(() => void (answer = prompt("Rename", "New name", "Save", false, { label: "Name" })));
    fireEvent.click(screen.getByText("Save"));
    expect(await answer!).toBe("");

    act(() => void (answer = prompt("Rename", "New name", "Save", false, { label: "Name", value: "x" })));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(await answer!).toBeNull();

    let first: Promise<boolean>;
    act(() => void (first = confirm("Delete?", "Gone for good.", "Delete", true)));
    act(() => void confirm("Remove?", "Really.", "Remove"));
    expect(await first!).toBe(false);
    expect(screen.getByText("Remove?")).toBeTruthy();
  });
});

describe("query cache", () => {
  it("empties when the server changes to one with another token, not for the same token", () => {
    const server = (id: string, token: string) => new ServerClient("http://h:1", token, id, id, true, true);
    useAccountStore.setState({ server: server("a", "t1") });
    queryClient.setQueryData(["a", "item", "1"], { kept: true });
    useAccountStore.setState({ server: server("b", "t1") });
    expect(queryClient.getQueryData(["a", "item", "1"])).toEqual({ kept: true });
    useAccountStore.setState({ server: server("c", "t2") });
    expect(queryClient.getQueryData(["a", "item", "1"])).toBeUndefined();
  });

  it("refetches a stale query on every return to the window, and pauses polling while the window is away", async () => {
    vi.useFakeTimers();
    queryClient.mount();
    let focusFetches = 0;
    let polls = 0;
    const onFocus = new QueryObserver(queryClient, { queryKey: ["focus-test"], queryFn: () => ++focusFetches, ...refetchOnFocus, staleTime: 0 });
    const live = new QueryObserver(queryClient, { queryKey: ["poll-test"], queryFn: () => ++polls, ...liveQuery });
    const stops = [onFocus.subscribe(() => {}), live.subscribe(() => {})];
    const settle = () => act(() => vi.advanceTimersByTimeAsync(10));
    try {
      await settle();
      expect([focusFetches, polls]).toEqual([1, 1]);
      for (const expected of [2, 3]) {
        act(() => void window.dispatchEvent(new Event("blur")));
        act(() => void window.dispatchEvent(new Event("focus")));
        await settle();
        expect(focusFetches).toBe(expected);
      }
      act(() => void window.dispatchEvent(new Event("blur")));
      await act(() => vi.advanceTimersByTimeAsync(180000));
      expect(polls).toBe(1);
      act(() => void window.dispatchEvent(new Event("focus")));
      await act(() => vi.advanceTimersByTimeAsync(60000));
      expect(polls).toBeGreaterThan(1);
    } finally {
      stops.forEach((stop) => stop());
      queryClient.unmount();
    }
  });

  it("picks the chosen library of a kind, else the first visible one", () => {
    const section = (id: string, type: string, hidden = false) => ({ id, type, hidden }) as LibrarySection;
    const all = [section("1", "show"), section("2", "movie", true), section("3", "movie"), section("4", "movie")];
    expect(pickSection(all, "movie", "4").section?.id).toBe("4");
    expect(pickSection(all, "movie", "gone").section?.id).toBe("3");
    expect(pickSection([section("1", "show")], "movie", "").section).toBeNull();
  });
});
