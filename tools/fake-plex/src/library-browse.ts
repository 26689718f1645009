// Browsing a section as a library grid does: its filter and sort definitions, each filter's
// options, first letters, collections, search across the library, and the dialogs' reads
// (match candidates, artwork choices, playlists).
import { route, sendJson, type Exchange, type Route } from "./http.ts";
import { genreId, type Item, type Library, type Movie, type Section, type Show } from "./library.ts";
import { userCollections } from "./library-edits.ts";
import { itemJson } from "./metadata.ts";
import type { MediaServer } from "./media-server.ts";
import * as W from "./words.ts";

type Title = Movie | Show;
type Json = Record<string, unknown>;

/** Collections are made from the library: one per genre, of the titles released before 2000. */
export const COLLECTION_BASE = 900_000;

export type Collection = { ratingKey: string; sectionId: string; title: string; summary: string; items: () => Title[] };

export function collectionsOf(section: Section): Collection[] {
  const generated: Collection[] =
    section.type !== "movie"
      ? []
      : [0, 1, 2, 3].map((genre) => ({
          ratingKey: String(COLLECTION_BASE + Number(section.id) * 100 + genre),
          sectionId: section.id,
          title: `${W.GENRES[genre]} Classics`,
          summary: `Every ${W.GENRES[genre].toLowerCase()} title of the last century in this library.`,
          items: () => section.items.filter((m) => m.genres.includes(genre) && m.year < 2000),
        }));
  // Titles added to a collection by a name that did not exist make it exist, as on a server.
  const made = userCollections(section, new Set(generated.map((c) => c.title))).map(({ ratingKey, title, items }) => ({
    ratingKey,
    sectionId: section.id,
    title,
    summary: "",
    items: () => items as Title[],
  }));
  return [...generated, ...made];
}

export function collectionByKey(lib: Library, key: string): Collection | undefined {
  return lib.sections.flatMap((s) => collectionsOf(s)).find((c) => c.ratingKey === key);
}

export function collectionJson(c: Collection): Json {
  const items = c.items();
  const first = items[0];
  return {
    ratingKey: c.ratingKey,
    key: `/library/collections/${c.ratingKey}/children`,
    guid: `collection://${c.ratingKey}`,
    type: "collection",
    subtype: "movie",
    title: c.title,
    titleSort: c.title,
    summary: c.summary,
    childCount: items.length,
    minYear: Math.min(...items.map((i) => i.year)),
    maxYear: Math.max(...items.map((i) => i.year)),
    thumb: first ? `/library/metadata/${first.ratingKey}/thumb/${first.updatedAt}` : "",
    art: first ? `/library/metadata/${first.ratingKey}/art/${first.updatedAt}` : "",
    librarySectionID: Number(c.sectionId),
    addedAt: first?.addedAt ?? 0,
    updatedAt: first?.updatedAt ?? 0,
  };
}

const decadeOf = (year: number) => Math.floor(year / 10) * 10;
const resolutionOf = (item: Title) => (item.type === "movie" ? item.media.resolution : "");
const inProgress = (item: Item) => "viewOffset" in item && item.viewOffset > 0;

/** The section's filters by name: how an item's values read, and each value's title. */
const FILTERS: Record<string, { title: string; kinds: Section["type"][]; values: (item: Title, lib: Library) => string[]; label?: (key: string) => string }> = {
  genre: { title: "Genre", kinds: ["movie", "show"], values: (i) => i.genres.map(genreId), label: (k) => W.GENRES[Number(k) - 100] ?? k },
  year: { title: "Year", kinds: ["movie", "show"], values: (i) => [String(i.year)] },
  decade: { title: "Decade", kinds: ["movie", "show"], values: (i) => [String(decadeOf(i.year))], label: (k) => `${k}s` },
  contentRating: { title: "Content Rating", kinds: ["movie", "show"], values: (i) => [i.contentRating] },
  collection: {
    title: "Collection",
    kinds: ["movie"],
    values: (i, lib) => collectionsOf(lib.sectionById(i.sectionId)!).filter((c) => c.items().includes(i as Title)).map((c) => c.ratingKey),
  },
  studio: { title: "Studio", kinds: ["movie", "show"], values: (i) => [i.studio] },
  country: { title: "Country", kinds: ["movie"], values: (i) => (i.type === "movie" ? [i.country] : []) },
  resolution: { title: "Resolution", kinds: ["movie"], values: (i) => [resolutionOf(i)], label: (k) => (k === "4k" ? "4K" : `${k}p`) },
};

const BOOLEAN_FILTERS: Record<string, { title: string; test: (item: Item, lib: Library) => boolean }> = {
  unwatched: { title: "Unplayed", test: (i, lib) => !watched(i, lib) },
  inProgress: { title: "In Progress", test: (i) => inProgress(i) },
  hdr: { title: "HDR", test: (i) => (i.type === "movie" || i.type === "episode") && i.media.hdr },
};

function watched(item: Item, lib: Library): boolean {
  if (item.type === "movie" || item.type === "episode") return item.viewCount > 0;
  if (item.type === "show" || item.type === "season") return lib.leaves(item).every((e) => e.viewCount > 0);
  return false;
}

/** Every filter of a section page's query (genre=, unwatched=1, title=, actor=…), ANDed. */
export function itemFilter(lib: Library, query: URLSearchParams): (item: Item) => boolean {
  const title = query.get("title")?.toLowerCase();
  const checks: ((item: Item) => boolean)[] = [];
  if (title) checks.push((i) => i.title.toLowerCase().includes(title));
  for (const [name, def] of Object.entries(FILTERS)) {
    const wanted = query.get(name);
    if (wanted) checks.push((i) => (i.type === "movie" || i.type === "show") && def.values(i, lib).includes(wanted));
  }
  for (const [name, def] of Object.entries(BOOLEAN_FILTERS)) if (query.get(name) === "1") checks.push((i) => def.test(i, lib));
  for (const kind of ["actor", "director", "writer"] as const) {
    const id = query.get(kind);
    if (!id) continue;
    checks.push((i) => {
      const people = kind === "actor" ? ("cast" in i ? i.cast : []) : kind === "director" ? ("directors" in i ? i.directors : []) : "writers" in i ? i.writers : [];
      return people.some((p) => String(p.id) === id);
    });
  }
  return (item) => checks.every((check) => check(item));
}

export function sectionMetaJson(section: Section, type: string | null): Json {
  const typeNumber = section.type === "movie" ? 1 : 2;
  const base = `/library/sections/${section.id}`;
  const sorts = [
    ["titleSort", "Title", "asc"], ["year", "Year", "desc"], ["originallyAvailableAt", "Release Date", "desc"],
    ["audienceRating", "Audience Rating", "desc"], ["addedAt", "Date Added", "desc"], ["lastViewedAt", "Date Viewed", "desc"],
  ].map(([key, title, defaultDirection]) => ({ key, title, defaultDirection, descKey: `${key}:desc`, active: false }));
  const booleans = Object.entries(BOOLEAN_FILTERS)
    .filter(([name]) => section.type === "movie" || name !== "hdr")
    .map(([filter, d]) => ({ filter, filterType: "boolean", key: `${base}/${filter}?type=${typeNumber}`, title: d.title, type: "filter" }));
  const others = Object.entries(FILTERS)
    .filter(([, d]) => d.kinds.includes(section.type))
    .map(([filter, d]) => ({ filter, filterType: filter === "year" || filter === "decade" ? "integer" : "string", key: `${base}/${filter}?type=${typeNumber}`, title: d.title, type: "filter" }));
  return {
    size: 0, totalSize: section.items.length, offset: 0, librarySectionID: Number(section.id), librarySectionTitle: section.title,
    Meta: {
      Type: [{
        key: `${base}/all?type=${type ?? typeNumber}`, type: section.type, title: section.type === "movie" ? "Movies" : "TV Shows", active: true,
        Filter: [...others.slice(0, 1), ...booleans, ...others.slice(1)],
        Sort: sorts,
      }],
    },
  };
}

function filterOptions(ex: Exchange, lib: Library, section: Section, name: string): void {
  const def = FILTERS[name];
  const counts = new Map<string, number>();
  for (const item of section.items) for (const value of def.values(item, lib)) if (value) counts.set(value, (counts.get(value) ?? 0) + 1);
  const keys = [...counts.keys()].sort((a, b) => (/^\d+$/.test(a) && /^\d+$/.test(b) ? Number(b) - Number(a) : a.localeCompare(b)));
  const title = name === "collection" ? (k: string) => collectionByKey(lib, k)?.title ?? k : (def.label ?? ((k: string) => k));
  const directory = keys.map((key) => ({ fastKey: `/library/sections/${section.id}/all?${name}=${encodeURIComponent(key)}`, key, title: title(key), type: name }));
  sendJson(ex, 200, { MediaContainer: { size: directory.length, allowSync: false, Directory: directory } });
}

export const firstLetter = (item: Item) => {
  const c = (item.titleSort || item.title).charAt(0).toUpperCase();
  return /[A-Z]/.test(c) ? c : "#";
};

function firstCharacters(ex: Exchange, server: MediaServer, section: Section): void {
  const counts = new Map<string, number>();
  for (const item of server.sectionItems(section, ex.query)) counts.set(firstLetter(item), (counts.get(firstLetter(item)) ?? 0) + 1);
  const directory = [...counts.entries()].sort(([a], [b]) => (a === "#" ? -1 : b === "#" ? 1 : a.localeCompare(b))).map(([key, size]) => ({ key, title: key, size }));
  sendJson(ex, 200, { MediaContainer: { size: directory.length, allowSync: false, Directory: directory } });
}

function search(ex: Exchange, lib: Library): void {
  const query = (ex.query.get("query") ?? "").trim().toLowerCase();
  const limit = Number(ex.query.get("limit") ?? 30) || 30;
  const sectionId = ex.query.get("sectionId");
  const matches = (text: string) => query !== "" && text.toLowerCase().includes(query);
  const sections = lib.sections.filter((s) => !sectionId || s.id === sectionId);
  const titles = sections.flatMap((s) => s.items);
  const hubs: Json[] = [];
  const itemHub = (type: string, title: string, items: Item[]) => {
    const found = items.slice(0, limit);
    hubs.push({ title, type, hubIdentifier: type, context: "", size: found.length, more: items.length > found.length, style: "shelf", Metadata: found.map((i) => itemJson(lib, i)) });
  };
  itemHub("movie", "Movies", titles.filter((t) => t.type === "movie" && matches(t.title)));
  itemHub("show", "Shows", titles.filter((t) => t.type === "show" && matches(t.title)));
  itemHub("episode", "Episodes", titles.flatMap((t) => (t.type === "show" ? lib.leaves(t) : [])).filter((e) => matches(e.title)));
  const people = new Map<number, Json>();
  for (const t of titles) for (const p of t.cast) if (matches(p.tag) && people.size < limit) people.set(p.id, { id: p.id, tag: p.tag, thumb: p.thumb, type: "tag", tagType: 6 });
  hubs.push({ title: "Actors", type: "actor", hubIdentifier: "actor", size: people.size, Directory: [...people.values()] });
  const collections = sections.flatMap((s) => collectionsOf(s)).filter((c) => matches(c.title));
  hubs.push({ title: "Collections", type: "collection", hubIdentifier: "collection", size: collections.length, Metadata: collections.map(collectionJson) });
  sendJson(ex, 200, { MediaContainer: { size: hubs.length, Hub: hubs } });
}

function matchCandidates(ex: Exchange, item: Item): void {
  const title = ex.query.get("title") || item.title;
  const year = "year" in item ? item.year : 0;
  const results = [0, 1, 2].map((n) => ({
    guid: `plex://${item.type}/candidate${item.ratingKey}${n}`,
    name: n === 0 ? title : `${title} (${["Director's Cut", "Remake"][n - 1]})`,
    year: year + n * 3,
    score: 100 - n * 15,
    thumb: `/library/metadata/${item.ratingKey}/thumb/${n}`,
    summary: item.summary,
    matched: n === 0 ? 1 : 0,
  }));
  sendJson(ex, 200, { MediaContainer: { size: results.length, SearchResult: results } });
}

function artworkChoices(ex: Exchange, item: Item, kind: string): void {
  const segment = kind === "posters" ? "thumb" : kind === "arts" ? "art" : "clearLogo";
  const choices = [item.updatedAt, item.updatedAt + 1, item.updatedAt + 2].map((stamp, n) => ({
    key: `/library/metadata/${item.ratingKey}/${segment}/${stamp}`,
    ratingKey: `upload://${kind}/${item.ratingKey}${n}`,
    thumb: `/library/metadata/${item.ratingKey}/${segment}/${stamp}`,
    selected: n === 0,
    provider: n === 0 ? "local" : "com.plexapp.agents.themoviedb",
  }));
  sendJson(ex, 200, { MediaContainer: { size: choices.length, Metadata: choices } });
}

export function libraryBrowseRoutes(server: MediaServer): Route[] {
  const lib = server.library;
  const names = Object.keys(FILTERS).filter((n) => n !== "genre").join("|");
  return [
    route("GET", /^\/library\/sections\/(\d+)\/firstCharacter$/, (ex, [id]) => server.withSection(ex, id, (s) => firstCharacters(ex, server, s))),
    route("GET", new RegExp(`^/library/sections/(\\d+)/(${names})$`), (ex, [id, name]) => server.withSection(ex, id, (s) => filterOptions(ex, lib, s, name))),
    route("GET", /^\/library\/sections\/(\d+)\/collections$/, (ex, [id]) =>
      server.withSection(ex, id, (s) => {
        const list = collectionsOf(s).sort((a, b) => a.title.localeCompare(b.title)).map(collectionJson);
        sendJson(ex, 200, { MediaContainer: { size: list.length, librarySectionID: Number(s.id), Metadata: list } });
      }),
    ),
    route("GET", /^\/library\/collections\/(\d+)\/children$/, (ex, [key]) => {
      const collection = collectionByKey(lib, key);
      if (!collection) return server.notFound(ex);
      server.sendItems(ex, collection.items(), { key: collection.ratingKey, title2: collection.title });
    }),
    route("GET", /^\/library\/collections\/(\d+)$/, (ex, [key]) => {
      const collection = collectionByKey(lib, key);
      if (!collection) return server.notFound(ex);
      sendJson(ex, 200, { MediaContainer: { size: 1, librarySectionID: Number(collection.sectionId), Metadata: [collectionJson(collection)] } });
    }),
    route("GET", /^\/hubs\/search$/, (ex) => search(ex, lib)),
    route("GET", /^\/library\/metadata\/(\d+)\/matches$/, (ex, [key]) => server.withItem(ex, key, (item) => matchCandidates(ex, item))),
    route("GET", /^\/library\/metadata\/(\d+)\/(posters|arts|clearLogos)$/, (ex, [key, kind]) => server.withItem(ex, key, (item) => artworkChoices(ex, item, kind))),
    route("GET", /^\/playlists$/, (ex) => {
      const list = ex.query.get("playlistType") && ex.query.get("playlistType") !== "video" ? [] : server.playlists;
      sendJson(ex, 200, { MediaContainer: { size: list.length, Metadata: list.map((p) => ({ ratingKey: p.ratingKey, key: `/playlists/${p.ratingKey}/items`, type: "playlist", playlistType: "video", title: p.title, smart: false, leafCount: p.items.length })) } });
    }),
  ];
}
