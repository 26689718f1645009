import { describe, expect, it } from "vitest";
import { parseItem } from "./items";
import {
  continueWatching,
  deleteItem,
  directoryEntries,
  editQuery,
  homeHubs,
  hubPage,
  itemDetails,
  itemLeaves,
  onDeckOf,
  personFilmography,
  removeFromContinueWatching,
  searchHubs,
  sectionMeta,
  sectionPage,
  segment,
  setWatched,
  unreadablePageMessage,
} from "./library";
import { PlexError, type Params } from "./request";
import type { LibrarySection } from "./sections";
import type { ServerClient } from "./serverClient";
import { asFlag, asList, asNumber, asText } from "./values";

type Call = { method: string; path: string; params: Params };

/** A client that records each call and answers from a function of the call. */
function recording(answer: (call: Call) => unknown = () => ({})) {
  const calls: Call[] = [];
  const run = async (call: Call) => {
    calls.push(call);
    const value = answer(call);
    if (value instanceof Error) throw value;
    return value;
  };
  const client = {
    container: async (path: string, params: Params = {}) => ((await run({ method: "GET", path, params })) as { MediaContainer?: unknown }).MediaContainer ?? {},
    get: (path: string, params: Params = {}) => run({ method: "GET", path, params }),
    send: (method: string, path: string, params: Params = {}) => run({ method, path, params }),
  } as unknown as ServerClient;
  return { client, calls };
}

const box = (value: object) => ({ MediaContainer: value });

describe("lenient coercions", () => {
  it.each([
    [[1, 2], [1, 2]],
    [{ a: 1 }, [{ a: 1 }]],
    ["x", ["x"]],
    [0, []],
    [false, []],
    ["", []],
    [null, []],
    [undefined, []],
  ])("asList(%j) is %j", (value, list) => expect(asList(value)).toEqual(list));

  it.each([
    ["12", 12],
    ["", 0],
    ["abc", 0],
    [null, 0],
    [Infinity, 0],
    [7.5, 7.5],
  ])("asNumber(%j) is %j", (value, number) => expect(asNumber(value)).toBe(number));

  it.each([
    [true, true],
    [1, true],
    ["1", true],
    ["true", true],
    ["0", false],
    ["false", false],
    [2, false],
    ["yes", false],
  ])("asFlag(%j) is %j", (value, flag) => expect(asFlag(value)).toBe(flag));

  it("reads text and the year's fallback only when the year is absent", () => {
    expect([asText(null), asText(undefined), asText(0), asText(false)]).toEqual(["", "", "0", "false"]);
    expect(parseItem({ parentYear: 1999 }).year).toBe(1999);
    expect(parseItem({ year: "", parentYear: 1999 }).year).toBe(0);
  });
});

describe("ids and server paths", () => {
  it("puts an id into a path as one segment", async () => {
    const { client, calls } = recording(() => box({ Metadata: [{ ratingKey: "1" }] }));
    await itemDetails(client, "1/../../accounts?x=1#y");
    await itemLeaves(client, "1/../../accounts?x=1#y");
    expect(calls.map((call) => call.path)).toEqual([
      "/library/metadata/1%2F..%2F..%2Faccounts%3Fx%3D1%23y",
      "/library/metadata/1%2F..%2F..%2Faccounts%3Fx%3D1%23y/allLeaves",
    ]);
    expect(() => segment("..")).toThrow(PlexError);
    expect(() => segment("")).toThrow(PlexError);
  });

  it.each(["https://evil.example/hubs/items", "http:/evil", "hubs/items", "//evil.example/x", "/\\evil.example"])(
    "refuses the server-supplied key %j before any request",
    async (key) => {
      const { client, calls } = recording();
      await expect(hubPage(client, key)).rejects.toThrow("not on this server");
      await expect(directoryEntries(client, key, 1)).rejects.toThrow("not on this server");
      expect(calls).toEqual([]);
    },
  );

  it("keeps a hub key's own query under the paging keys", async () => {
    const { client, calls } = recording(() => box({ totalSize: 130, Metadata: [{ ratingKey: "5" }] }));
    const page = await hubPage(client, "/hubs/items?identifier=movie.recentlyadded.1", 72, 72);
    expect(calls[0]).toEqual({
      method: "GET",
      path: "/hubs/items",
      params: { identifier: "movie.recentlyadded.1", "X-Plex-Container-Start": 72, "X-Plex-Container-Size": 72, includeExternalMetadata: 1 },
    });
    expect(page).toMatchObject({ total: 130, offset: 72 });
  });
});

describe("hubs", () => {
  it("drops empty hubs and hubs whose first item is not a title", async () => {
    const hub = (id: string, ...types: string[]) => ({ hubIdentifier: id, Metadata: types.map((type, i) => ({ ratingKey: `${id}${i}`, type })) });
    const { client } = recording(() => box({ Hub: [hub("empty"), hub("people", "person"), hub("lists", "playlist"), hub("mixed", "movie", "person"), hub("clips", "clip")] }));
    expect((await homeHubs(client)).map((h) => h.id)).toEqual(["mixed", "clips"]);
  });

  it("pages a hub made of hubs by their items, total from size when totalSize is missing", async () => {
    const { client } = recording(() => box({ size: 3, Hub: [{ Metadata: [{ ratingKey: "1" }, { ratingKey: "2" }] }, { Metadata: { ratingKey: "3" } }] }));
    const page = await hubPage(client, "/hubs/promoted");
    expect([page.items.map((i) => i.id), page.total]).toEqual([["1", "2", "3"], 3]);
  });
});

describe("pages of paged lists", () => {
  // What the page's client gives back for each: a body that is no JSON container reads as an empty one.
  it.each([
    ["a proxy's web page", {}],
    ["a container without a total", { Metadata: [{ ratingKey: "1" }] }],
    ["a total that is no count", { totalSize: "many", Metadata: [] }],
  ])("a page that answers %s fails instead of ending the list", async (_, container) => {
    const { client } = recording(() => box(container));
    await expect(sectionPage(client, "1", { start: 120, size: 120, type: 1 })).rejects.toThrow(unreadablePageMessage);
    await expect(hubPage(client, "/hubs/items?identifier=x", 72, 72)).rejects.toThrow(unreadablePageMessage);
  });

  // `size` counts the page's own titles: a later page's size of 0 read as the total would empty the list.
  it.each([
    ["an empty page", { size: 0, Metadata: [] }],
    ["a full page", { size: 2, Metadata: [{ ratingKey: "1" }, { ratingKey: "2" }] }],
  ])("takes the total from the size of %s only at the start of the list", async (_, container) => {
    const { client } = recording(() => box(container));
    expect((await sectionPage(client, "1", { start: 0, size: 120, type: 1 })).total).toBe(container.size);
    expect((await hubPage(client, "/hubs/items?identifier=x", 0, 72)).total).toBe(container.size);
    await expect(sectionPage(client, "1", { start: 120, size: 120, type: 1 })).rejects.toThrow(unreadablePageMessage);
    await expect(hubPage(client, "/hubs/items?identifier=x", 72, 72)).rejects.toThrow(unreadablePageMessage);
  });
});

describe("continue watching", () => {
  it("falls back to the on-deck list, kept to the section", async () => {
    const { client, calls } = recording((call) =>
      call.path.startsWith("/hubs")
        ? new PlexError("This item is no longer available.", 404)
        : box({ Metadata: [{ ratingKey: "1", librarySectionID: 2 }, { ratingKey: "2", librarySectionID: 1 }] }),
    );
    expect((await continueWatching(client, "2")).map((i) => i.id)).toEqual(["1"]);
    expect(calls.map((c) => c.path)).toEqual(["/hubs/sections/2/continueWatching/items", "/library/onDeck"]);
    expect(calls[1].params).toEqual({ "X-Plex-Container-Size": 40 });
  });
});

describe("sections", () => {
  it("asks a page with its filters after the fixed keys and the title last", async () => {
    const { client, calls } = recording(() => box({ totalSize: 250, Metadata: [] }));
    await sectionPage(client, "1", { start: 120, size: 120, type: 1, sort: "titleSort:asc", filters: { genre: "101", unwatched: "1" }, title: "sea" });
    expect(Object.entries(calls[0].params)).toEqual([
      ["X-Plex-Container-Start", 120],
      ["X-Plex-Container-Size", 120],
      ["type", 1],
      ["sort", "titleSort:asc"],
      ["includeGuids", 0],
      ["genre", "101"],
      ["unwatched", "1"],
      ["title", "sea"],
    ]);
  });

  it("reads the definitions of the asked type, else the first, with the sorts' default direction", async () => {
    const meta = {
      Meta: {
        Type: [
          { type: "movie", Filter: [{ filter: "genre", filterType: "string", title: "Genre", key: "/library/sections/1/genre" }], Sort: [{ key: "titleSort", title: "Title" }] },
          { type: "show", Filter: { filter: "unwatched", filterType: "boolean", title: "Unplayed", key: "/u" }, Sort: { key: "year", title: "Year", defaultDirection: "desc" } },
        ],
      },
    };
    const { client } = recording(() => box(meta));
    expect(await sectionMeta(client, "2", 2)).toEqual({
      filters: [{ filter: "unwatched", type: "boolean", title: "Unplayed", key: "/u" }],
      sorts: [{ key: "year", title: "Year", defaultDirection: "desc" }],
    });
    expect((await sectionMeta(client, "2", 18)).sorts).toEqual([{ key: "titleSort", title: "Title", defaultDirection: "asc" }]);
    const empty = recording(() => box({}));
    expect(await sectionMeta(empty.client, "2", 2)).toEqual({ filters: [], sorts: [] });
  });
});

describe("item details", () => {
  it("fails with a sentence when the answer holds no item, and fills the section from the container", async () => {
    const none = recording(() => box({ Metadata: [] }));
    await expect(itemDetails(none.client, "9")).rejects.toThrow("This title is unavailable.");
    const one = recording(() => box({ librarySectionID: 4, Metadata: [{ ratingKey: "9", OnDeck: { Metadata: { ratingKey: "31", type: "episode" } } }] }));
    const item = await itemDetails(one.client, "9");
    expect([item.librarySectionId, item.raw.__librarySectionID]).toEqual(["4", 4]);
    expect(onDeckOf(item)?.id).toBe("31");
    expect(onDeckOf(parseItem({}))).toBeNull();
  });
});

describe("person filmography", () => {
  const section = (id: string, type: string): LibrarySection => ({ id, key: id, type, title: id } as LibrarySection);

  it("pages actor credits, falls back to director and writer per section, and drops repeats", async () => {
    const { client, calls } = recording(({ path, params }) => {
      if (path === "/library/sections/1/all" && params.actor) {
        const start = Number(params["X-Plex-Container-Start"]);
        return box({ totalSize: 150, Metadata: Array.from({ length: start === 0 ? 100 : 50 }, (_, i) => ({ ratingKey: String(start + i) })) });
      }
      if (path === "/library/sections/2/all" && params.director) return box({ Metadata: [{ ratingKey: "7" }, { ratingKey: "500" }] });
      if (path === "/library/sections/2/all" && params.writer) return box({ Metadata: [{ ratingKey: "501" }] });
      return box({ totalSize: 0 });
    });
    const items = await personFilmography(client, "77", [section("1", "movie"), section("3", "artist"), section("2", "show")]);
    expect(items.length).toBe(152);
    expect(items.slice(-2).map((i) => i.id)).toEqual(["500", "501"]);
    expect(calls.filter((c) => c.path.includes("/3/"))).toEqual([]);
    expect(calls.filter((c) => c.path === "/library/sections/1/all").map((c) => c.params["X-Plex-Container-Start"])).toEqual([0, 100]);
  });

  it("stops at ten pages and on an empty page, and one failed section fails the whole call", async () => {
    const endless = recording(() => box({ totalSize: 99999, Metadata: Array.from({ length: 100 }, (_, i) => ({ ratingKey: String(Math.random() + i) })) }));
    await personFilmography(endless.client, "1", [section("1", "movie")]);
    expect(endless.calls.length).toBe(10);
    const failing = recording(({ path }) => (path.includes("/2/") ? new PlexError("The Plex server reported an error (500).", 500) : box({ totalSize: 0 })));
    await expect(personFilmography(failing.client, "1", [section("1", "movie"), section("2", "show")])).rejects.toThrow("(500)");
  });

  // A later page's `size` counts its own titles: read as the total, it ended a 250-title list at 200.
  it("fails on a later page that gives its own size and no total, as the grid does", async () => {
    const { client } = recording(({ params }) => {
      const start = Number(params["X-Plex-Container-Start"]);
      const page = Array.from({ length: Math.min(100, 250 - start) }, (_, i) => ({ ratingKey: String(start + i) }));
      return box(start === 0 ? { totalSize: 250, Metadata: page } : { size: page.length, Metadata: page });
    });
    await expect(personFilmography(client, "77", [section("1", "movie")])).rejects.toThrow(unreadablePageMessage);
  });
});

describe("search", () => {
  it("collects people from actor and director hubs by id, keeping title hubs apart", async () => {
    const { client, calls } = recording(() =>
      box({
        Hub: [
          { type: "movie", hubIdentifier: "movie", Metadata: [{ ratingKey: "1", type: "movie" }] },
          { type: "actor", Directory: [{ id: 5, tag: "Ada Lind", thumb: "/p/5" }, { id: "", tag: "Nobody" }, { id: 6, tag: "" }] },
          { type: "director", Metadata: [{ ratingKey: 5, title: "Ada Lind" }, { ratingKey: 8, title: "Bo Marsh" }] },
        ],
      }),
    );
    const found = await searchHubs(client, "ad");
    expect(found.hubs.map((h) => h.id)).toEqual(["movie"]);
    expect(found.people).toEqual([{ id: "5", tag: "Ada Lind", thumb: "/p/5" }, { id: "8", tag: "Bo Marsh", thumb: "" }]);
    expect(calls[0].params).toMatchObject({ query: "ad", limit: 30, includeCollections: 1, includeExternalMedia: 0 });
  });
});

describe("writes", () => {
  it("send the methods, paths and keys of the server's API", async () => {
    const { client, calls } = recording();
    await setWatched(client, "12", true);
    await setWatched(client, "12", false);
    await removeFromContinueWatching(client, "12");
    await deleteItem(client, "12");
    expect(calls).toEqual([
      { method: "GET", path: "/:/scrobble", params: { key: "12", identifier: "com.plexapp.plugins.library" } },
      { method: "GET", path: "/:/unscrobble", params: { key: "12", identifier: "com.plexapp.plugins.library" } },
      { method: "PUT", path: "/actions/removeFromContinueWatching", params: { ratingKey: "12" } },
      { method: "DELETE", path: "/library/metadata/12", params: {} },
    ]);
  });

  it("builds a metadata edit's query in order", () => {
    const movie = parseItem({ ratingKey: "9", type: "movie" });
    expect(Object.entries(editQuery(movie, { title: "New", summary: "S" }, {}, { title: false, summary: true }))).toEqual([
      ["type", 1],
      ["id", "9"],
      ["includeExternalMedia", 1],
      ["title.value", "New"],
      ["title.locked", 0],
      ["summary.value", "S"],
      ["summary.locked", 1],
    ]);
    expect(Object.entries(editQuery(parseItem({ ratingKey: "3", type: "clip" }), {}, { genre: { add: ["Drama"], remove: ["Action", "War"] } }, { year: true })).slice(3)).toEqual([
      ["genre[0].tag.tag", "Drama"],
      ["genre[].tag.tag-", "Action,War"],
      ["genre.locked", 1],
      ["year.locked", 1],
    ]);
  });
});
