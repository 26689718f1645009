import { beforeEach, describe, expect, it } from "vitest";
import { cleanFileName, trimRawMetadata } from "./downloadNames";
import { useNavStore } from "./navStore";
import type { Route } from "./routes";

const nav = () => useNavStore.getState();
const names = () => nav().entries.map((entry) => JSON.stringify(entry.route));

beforeEach(() => nav().reset({ name: "home" }));

describe("navigation history", () => {
  it("adds no entry for the route already shown and keeps its scroll offset", () => {
    nav().saveScroll(420);
    nav().navigate({ name: "home" });
    expect(nav().entries).toHaveLength(1);
    expect(nav().current.scroll).toBe(420);
  });

  it("keeps the entry's id when replacing a screen by another of its tabs, not by another screen", () => {
    nav().navigate({ name: "section", kind: "movie", tab: "discover" });
    const { id } = nav().current;
    nav().saveScroll(300);
    nav().navigate({ name: "section", kind: "movie", tab: "library" }, { replace: true });
    expect(nav().current).toMatchObject({ id, scroll: 0, route: { tab: "library" } });
    expect(names()).toEqual(['{"name":"home"}', '{"name":"section","kind":"movie","tab":"library"}']);
    nav().navigate({ name: "downloads" }, { replace: true });
    expect(nav().current.id).not.toBe(id);
  });

  it("drops the entries ahead when navigating after going back", () => {
    for (const id of ["1", "2", "3"]) nav().navigate({ name: "item", id });
    nav().back();
    nav().back();
    nav().navigate({ name: "downloads" });
    expect(names()).toEqual(['{"name":"home"}', '{"name":"item","id":"1"}', '{"name":"downloads"}']);
    nav().forward();
    expect(nav().current.route.name).toBe("downloads");
  });

  it("keeps at most 60 entries, and back stops at the oldest", () => {
    for (let i = 0; i < 60; i++) nav().navigate({ name: "item", id: String(i) });
    expect(nav().entries).toHaveLength(60);
    expect(nav().entries[0].route).toEqual({ name: "item", id: "0" });
    for (let i = 0; i < 70; i++) nav().back();
    expect(nav().index).toBe(0);
    expect(nav().canBack()).toBe(false);
  });

  it("counts field order, and reset makes a fresh entry even for the same route", () => {
    nav().navigate({ name: "section", kind: "movie", tab: "discover" });
    nav().navigate({ tab: "discover", name: "section", kind: "movie" } as Route);
    expect(nav().entries).toHaveLength(3);
    const before = nav().current.id;
    nav().reset(nav().current.route);
    expect(nav().entries).toHaveLength(1);
    expect(nav().current.id).not.toBe(before);
  });
});

describe("download names", () => {
  it.each([
    ["   ", "Untitled"],
    ["Movie: Part 1/2", "Movie_ Part 1_2"],
    ["\u0001\u0002", "__"],
    ["..", "__"],
  ])("%j becomes %j", (name, cleaned) => {
    expect(cleanFileName(name)).toBe(cleaned);
  });

  it("trims download metadata to the chosen version", () => {
    const raw = { title: "A", Extras: {}, OnDeck: {}, Related: {}, Media: [{ id: 1 }, { id: 2 }] };
    expect(trimRawMetadata(raw, 1)).toEqual({ title: "A", Media: [{ id: 2 }] });
    expect(trimRawMetadata(raw, 5)).toEqual({ title: "A", Media: [{ id: 1 }, { id: 2 }] });
    expect(trimRawMetadata(null, 0)).toEqual({});
  });
});
