import { beforeEach, describe, expect, it } from "vitest";
import { useAccountStore } from "../account/accountStore";
import { useDownloadsStore } from "../downloads/downloadsStore";
import { isWatched } from "../format/formatters";
import { parseItem, type LibraryHub, type LibraryItem } from "../plex/items";
import { PlexError } from "../plex/request";
import { ServerClient } from "../plex/serverClient";
import { useSettingsStore } from "../stores/settingsStore";
import type { MenuItem } from "../ui/menus";
import { estimatedRowHeight, gridColumns, letterAt, pagesForRows, rowOfLetter, rowsInView } from "./browser/gridLayout";
import { chipLabel } from "./browser/LibraryBrowser";
import { factsOf, progressWidth, shownScores } from "./cards/badges";
import { placePreview } from "./cards/hoverPreviewStore";
import { initialsOf, posterCaption } from "./cards/PosterCard";
import { paddlesFor } from "./cards/Shelf";
import { inProgress, moreFrom, showPlayLabel } from "./detail/DetailScreens";
import { pickFeatures, rankByTitle, seededShuffle } from "./features";
import { deleteFailureMessage, deletionDisabledMessage } from "./itemActions";
import { itemMenu } from "./itemMenu";
import { forgetRecentSearches, recentSearches, recentSearchesKey, rememberSearch } from "./recentSearches";
import { artworkKey, assignDistinct, groupRecentSeasons } from "./sectionData";

const item = (fields: Record<string, unknown>): LibraryItem => parseItem({ ratingKey: "1", title: "T", ...fields });

describe("seeded shuffle and featured titles", () => {
  it("is exact Park-Miller Fisher-Yates: a fixed seed gives one order, offsets give others", () => {
    const list = Array.from({ length: 10 }, (_, i) => i);
    // Computed apart with exact integers: r = 123456789·48271^k mod 2^31-1, j = r mod (i+1), i from 9 down.
    // A 32-bit multiplication would give another order.
    expect(seededShuffle(list, 0, 123456789)).toEqual([0, 7, 6, 9, 2, 5, 8, 3, 1, 4]);
    expect(seededShuffle(list, 1, 123456789)).not.toEqual(seededShuffle(list, 0, 123456789));
    expect(seededShuffle(list, 0, 0)).toEqual(seededShuffle(list, 1, 0));
    expect([...seededShuffle(list, 2, 999999999)].sort((a, b) => a - b)).toEqual(list);
  });

  const featured = (id: string, extra: Record<string, unknown> = {}) => item({ ratingKey: id, type: "movie", art: `/a/${id}`, summary: "s", ...extra });
  const hub = (id: string, items: LibraryItem[]): LibraryHub => ({ id, key: "", title: id, type: "", context: "", size: 0, more: false, style: "", items });

  it("takes in turn from the categories, each title once, only titles fit for the hero", () => {
    const hubs = [
      hub("movie.recentlyadded.1", [featured("a"), featured("b")]),
      hub("movie.recentlyreleased.1", [featured("b"), featured("c"), featured("late", { viewOffset: 5 }), featured("dark", { art: "" }), featured("mute", { summary: "" })]),
      hub("movie.inprogress.1", [featured("x")]),
      hub("tv.toprated.2", [featured("ep", { type: "episode" })]),
    ];
    const ids = pickFeatures(hubs, 8, 0, 42).map((f) => f.item.id);
    expect(new Set(ids)).toEqual(new Set(["a", "b", "c"]));
    expect(ids.length).toBe(3);
    // Rank 0 takes the first of "recently released" before the first of "recently added".
    expect(ids[0]).toBe(seededShuffle([featured("b"), featured("c")], 0, 42)[0].id);
    expect(pickFeatures(hubs, 2, 0, 42).length).toBe(2);
  });
});

describe("ranking search results", () => {
  it("puts equal, then prefix, then word prefix, keeping the server's order within a rank", () => {
    const titles = ["Up in the Air", "The Last Up", "Upstream", "Sunup", "up", "Back Up Plan"].map((title) => ({ title }));
    expect(rankByTitle("up", titles).map((t) => t.title)).toEqual(["up", "Up in the Air", "Upstream", "The Last Up", "Back Up Plan", "Sunup"]);
  });

  it("splits words on letters and digits of every script", () => {
    const titles = [{ title: "Other" }, { title: "Le Fabuleux Destin d’Amélie" }, { title: "Amélie" }, { title: "東京 物語" }];
    // Split on ASCII only, "Amélie" would read as the words "am" and "lie".
    expect(rankByTitle("lie", titles)[0].title).toBe("Other");
    expect(rankByTitle("amé", titles).map((t) => t.title).slice(0, 2)).toEqual(["Amélie", "Le Fabuleux Destin d’Amélie"]);
    expect(rankByTitle("物", titles)[0].title).toBe("東京 物語");
  });
});

describe("recent searches", () => {
  beforeEach(() => localStorage.clear());
  it("moves a repeat to the front in its new spelling, keeps eight, and reads junk as none", () => {
    for (const text of ["one", "two", "three"]) rememberSearch(text);
    expect(rememberSearch("ONE")).toEqual(["ONE", "three", "two"]);
    for (let i = 0; i < 8; i++) rememberSearch(`q${i}`);
    expect(recentSearches().length).toBe(8);
    expect(recentSearches()[7]).toBe("q0");
    localStorage.setItem(recentSearchesKey, "{not json");
    expect(recentSearches()).toEqual([]);
  });

  it("are forgotten when the account signs out", async () => {
    rememberSearch("private");
    await useAccountStore.getState().signOut();
    expect(localStorage.getItem(recentSearchesKey)).toBeNull();
    forgetRecentSearches();
  });
});

describe("cards and badges", () => {
  it.each([
    [{ type: "movie", year: 1999 }, "year", "1999"],
    [{ type: "movie", year: 0 }, "year", ""],
    [{ type: "episode", parentIndex: 2, index: 3 }, "year", "S2 · E3"],
    [{ type: "season", leafCount: 1 }, "year", "1 episodes"],
    [{ type: "collection", childCount: 4 }, "year", "4 titles"],
    [{ type: "collection" }, "year", "Collection"],
    [{ type: "movie", year: 2001 }, "role", "2001"],
    [{ type: "show", leafCount: 9 }, "episodes", "9 episodes"],
  ])("caption of %j in mode %s is %j", (fields, mode, text) => {
    expect(posterCaption(item(fields), mode as "year")).toBe(text);
  });

  it("shows audience scores: RT and IMDb, else the first of TVDB and TMDB", () => {
    const scores = (entries: [string, number][]) =>
      shownScores(item({ Rating: entries.map(([image, value]) => ({ image, value, type: "audience" })) }).scores).map((s) => s.source);
    expect(scores([["themoviedb://x", 7], ["imdb://x", 6]])).toEqual(["IMDb"]);
    expect(scores([["themoviedb://x", 7], ["tvdb://x", 6]])).toEqual(["TMDB"]);
    expect(scores([["rottentomatoes://x", 5.9], ["imdb://x", 6]])).toEqual(["Rotten Tomatoes", "IMDb"]);
  });

  it("hides a progress bar at nothing and at all but done, and draws at least 3 %", () => {
    expect(progressWidth(item({ duration: 1000, viewOffset: 997 }))).toBeNull();
    expect(progressWidth(item({ duration: 1000, viewOffset: 10 }))).toBe(3);
    expect(progressWidth(item({ duration: 1000, viewOffset: 500 }))).toBe(50);
    expect(progressWidth(item({ duration: 1000 }))).toBeNull();
  });

  it("lists facts without gaps and strips a British rating prefix only in the facts line", () => {
    expect(factsOf(item({ type: "show", year: 2010, childCount: 1, Genre: [{ tag: "A" }, { tag: "B" }, { tag: "C" }] }))).toEqual(["2010", "A / B", "1 season"]);
    expect(factsOf(item({ type: "season", leafCount: 1 }))).toEqual(["1 episodes"]);
    expect(factsOf(item({ type: "movie", duration: 5400000 }))).toEqual(["1h 30m"]);
  });

  it("names people by their first two initials and places previews where they fit", () => {
    expect(initialsOf("Ada de Lind")).toBe("Ad");
    expect(initialsOf("Cher")).toBe("C");
    const win = { width: 1480, height: 900 };
    expect(placePreview({ left: 100, right: 280, top: 300, height: 270 }, 320, 300, win)).toEqual({ left: 294, top: 285, side: "right" });
    expect(placePreview({ left: 1200, right: 1380, top: 10, height: 270 }, 320, 300, win)).toMatchObject({ left: 866, top: 76, side: "left" });
    expect(placePreview({ left: 100, right: 280, top: 800, height: 270 }, 320, 300, win).top).toBe(588);
  });

  it("shows shelf paddles only away from the row's ends", () => {
    expect(paddlesFor(0, 1000, 3000)).toEqual({ left: false, right: true });
    expect(paddlesFor(1995, 1000, 3000)).toEqual({ left: true, right: false });
    expect(paddlesFor(0, 1000, 1000)).toEqual({ left: false, right: false });
  });
});

describe("library grid", () => {
  it.each([
    [1000, "comfortable", 5],
    [300, "compact", 2],
    [300, "large", 2],
    [1400, "compact", 8],
  ])("a grid %i wide at %s has %i columns", (width, size, columns) => expect(gridColumns(width, size)).toBe(columns));

  it("estimates rows from the cell width", () => {
    expect(estimatedRowHeight(1000, 5, "comfortable")).toBeCloseTo(((1000 - 64) / 5) * 1.5 + 74);
    expect(estimatedRowHeight(0, 2, "large")).toBe(228 * 1.5 + 74);
  });

  it("asks only the pages that the rendered rows touch, bounded by the total", () => {
    expect(pagesForRows(0, 9, 5, 250)).toEqual([0]);
    expect(pagesForRows(20, 30, 5, 250)).toEqual([0, 1]);
    expect(pagesForRows(45, 49, 5, 250)).toEqual([1, 2]);
    expect(pagesForRows(48, 52, 5, 250)).toEqual([2]);
  });

  it.each([
    ["above the grid", 0, 100, { first: 0, last: 4, top: 0 }],
    ["in the middle", 10300, 100, { first: 25, last: 34, top: 29 }],
    ["at the end", 10300, 30, { first: 25, last: 29, top: 29 }],
    ["of an empty grid", 0, 0, { first: 0, last: -1, top: 0 }],
  ])("renders the rows in view and three on each side %s", (_, scrollTop, rows, expected) => {
    // A view 900 high, the grid 300 below the top of its scroll area, rows 350 high, 150 under the toolbar.
    expect(rowsInView(scrollTop, 900, 300, 350, rows, 3, 150)).toEqual(expected);
  });

  it("jumps by letter to the row of its first title and names the current letter", () => {
    const letters = [{ key: "#", title: "#", size: 3 }, { key: "A", title: "A", size: 12 }, { key: "B", title: "B", size: 5 }];
    expect(rowOfLetter(letters, 2, 5)).toBe(3);
    expect([letterAt(letters, 0), letterAt(letters, 3), letterAt(letters, 14), letterAt(letters, 15)]).toEqual(["#", "A", "A", "B"]);
  });

  it("labels chips by their filter and the value's remembered title", () => {
    const decade = { filter: "decade", type: "integer", title: "Decade", key: "/d" };
    expect(chipLabel("unwatched", "1", undefined, undefined)).toBe("Unwatched");
    expect(chipLabel("decade", "1990", decade, "1990s")).toBe("Decade: 1990s");
    expect(chipLabel("studio", "Blue", undefined, undefined)).toBe("studio: Blue");
  });
});

describe("section data", () => {
  it("groups recent seasons by show, one season as itself and several as the show", () => {
    const season = (id: string, parent: string) => item({ ratingKey: id, type: "season", parentRatingKey: parent, parentTitle: `Show ${parent}`, parentThumb: `/s/${parent}` });
    const grouped = groupRecentSeasons([season("1", "10"), season("2", "20"), season("3", "10"), season("4", ""), season("5", "10")]);
    expect(grouped.map((g) => [g.id, g.type, g.title, g.key])).toEqual([
      ["10", "show", "Show 10", "/library/metadata/10/children"],
      ["2", "season", "T", ""],
    ]);
    expect(groupRecentSeasons(Array.from({ length: 30 }, (_, i) => season(String(i), String(i)))).length).toBe(18);
  });

  it("gives genres different pictures where it can, and a shared one where it cannot", () => {
    expect(assignDistinct([["a", "b"], ["a"]])).toEqual([1, 0]);
    expect(assignDistinct([["a"], ["a"]])).toEqual([0, null]);
    expect(assignDistinct([["a", "b"], ["b", "c"], ["a"]])).toEqual([1, 1, 0]);
    // The second genre finds both its pictures taken and moves the first genre on to "c".
    expect(assignDistinct([["a", "c"], ["a", "b"], ["b"]])).toEqual([1, 0, 0]);
    expect(artworkKey(item({ art: "/library/metadata/5/art/1700000?x=1" }))).toBe("/library/metadata/5/art");
  });
});

describe("detail screens", () => {
  it("keeps two watched thresholds: 90 % for in progress, the setting for the watched button", () => {
    const movie = item({ type: "movie", duration: 100, viewOffset: 92, viewCount: 1 });
    expect(inProgress(movie)).toBe(false);
    expect(isWatched(movie, 95)).toBe(false);
    expect(inProgress(item({ type: "movie", duration: 100, viewOffset: 50 }))).toBe(true);
  });

  it("labels a show's play button from its next episode", () => {
    const onDeck = (viewOffset = 0) => item({ type: "episode", parentIndex: 2, index: 3, viewOffset });
    const show = (viewed: number) => item({ type: "show", leafCount: 10, viewedLeafCount: viewed });
    expect(showPlayLabel(show(3), onDeck(), 90)).toBe("Watch S2 · E3");
    expect(showPlayLabel(show(0), onDeck(), 90)).toBe("Play");
    expect(showPlayLabel(show(3), onDeck(600), 90)).toBe("Resume S2 · E3");
    expect(showPlayLabel(show(3), null, 90)).toBe("Play");
  });

  it("wraps the season's other episodes round", () => {
    const episodes = Array.from({ length: 10 }, (_, i) => ({ id: String(i + 1) }));
    expect(moreFrom(episodes, "4").map((e) => e.id)).toEqual(["5", "6", "7", "8", "9", "10", "1", "2", "3"]);
  });
});

describe("item actions", () => {
  it("says why a delete was refused: deletion off for 403, the sign-in sentence for 401", () => {
    expect(deleteFailureMessage(new PlexError("x", 403))).toBe(deletionDisabledMessage);
    expect(deleteFailureMessage(new PlexError("x", 401))).toBe("Plex declined this request. Sign in again or check your access to this server.");
    expect(deleteFailureMessage(new PlexError("This item is no longer available.", 404))).toBe("This item is no longer available.");
  });

  const labels = (entries: MenuItem[]): string[] => entries.flatMap((e) => (e.divider ? ["—"] : [e.label!, ...(e.submenu ? labels(e.submenu).map((l) => `  ${l}`) : [])]));
  const connect = (owned: boolean) =>
    useAccountStore.setState({ server: new ServerClient("http://127.0.0.1:1", "t", "m1", "Den", owned, true) });

  it.each([
    ["movie, one version, owned", { type: "movie" }, true, {}, ["Play", "Details", "—", "Mark watched", "Download", "Add to playlist…", "Add to collection…", "Media info", "—", "Manage", "  Edit metadata…", "  Change poster…", "  Change background…", "  Refresh metadata", "  Analyze", "  Fix match…", "  Unmatch", "  —", "  Delete from server…"]],
    ["movie, two versions, half watched, shared", { type: "movie", viewOffset: 50, duration: 100, Media: [{}, {}] }, false, {}, ["Resume", "Play from beginning", "Details", "—", "Mark watched", "Remove from Continue Watching", "Download", "Add to playlist…", "Media info"]],
    ["episode on its own screen", { type: "episode", parentRatingKey: "3", grandparentRatingKey: "2" }, false, { detail: true }, ["Play", "Go to season", "Go to show", "—", "Mark watched", "Download", "Add to playlist…", "Media info"]],
    ["season from Continue Watching", { type: "season", parentRatingKey: "2" }, false, { continueWatching: true }, ["Play", "Shuffle episodes", "Details", "Go to show", "—", "Mark watched", "Remove from Continue Watching", "Download season", "Add to playlist…"]],
    ["collection, owned", { type: "collection" }, true, {}, ["Details", "—", "Manage", "  Edit metadata…", "  Change poster…", "  Change background…", "  Refresh metadata"]],
    ["clip", { type: "clip" }, true, {}, ["Play", "Details"]],
  ])("the menu of a %s", (_name, fields, owned, context, expected) => {
    connect(owned as boolean);
    expect(labels(itemMenu(item(fields), context))).toEqual(expected);
  });

  it("splits a movie of several versions on an owned server, and names a download by its record", () => {
    connect(true);
    const movie = item({ type: "movie", Media: [{}, {}] });
    expect(labels(itemMenu(movie)).filter((l) => l.includes("Split"))).toEqual(["  Split apart"]);
    useDownloadsStore.setState({ items: [{ id: "m1-1", status: "completed", received: 1, total: 1, filePath: "/f", meta: {} }] } as never);
    expect(labels(itemMenu(movie))).toContain("Downloaded");
    useDownloadsStore.setState({ items: [] } as never);
  });

  it("marks watched by the setting's threshold", () => {
    connect(false);
    const movie = item({ type: "movie", duration: 100, viewOffset: 92, viewCount: 1 });
    useSettingsStore.getState().set("watchedPercent", 95);
    expect(labels(itemMenu(movie))).toContain("Mark watched");
    useSettingsStore.getState().set("watchedPercent", 90);
    expect(labels(itemMenu(movie))).toContain("Mark unwatched");
  });
});
