// Hubs of the generated library: the home screen's, each section's, and a title's related ones.
// Every hub's `key` pages its full list through /hubs/items.
import * as W from "./words.ts";
import type { Episode, Item, Library, Movie, Show } from "./library.ts";

export type Hub = { identifier: string; title: string; type: string; context: string; style?: string; list: () => Item[] };

const byDesc = <T>(key: (item: T) => number) => (a: T, b: T) => key(b) - key(a);

function movies(lib: Library): Movie[] {
  return lib.sections[0].items as Movie[];
}

function shows(lib: Library): Show[] {
  return lib.sections[1].items as Show[];
}

function episodes(lib: Library): Episode[] {
  return shows(lib).flatMap((s) => lib.leaves(s));
}

function movieHubs(lib: Library): Hub[] {
  const firstGenre = movies(lib)[0]?.genres[0] ?? 0;
  return [
    { identifier: "movie.inprogress.1", title: "Continue Watching", type: "movie", context: "hub.movie.inprogress", list: () => lib.continueWatching("1") },
    { identifier: "movie.recentlyreleased.1", title: "Recently Released Movies", type: "movie", context: "hub.movie.recentlyreleased", list: () => [...movies(lib)].sort((a, b) => b.originallyAvailableAt.localeCompare(a.originallyAvailableAt)) },
    { identifier: "movie.recentlyadded.1", title: "Recently Added Movies", type: "movie", context: "hub.movie.recentlyadded", list: () => [...movies(lib)].sort(byDesc((m) => m.addedAt)) },
    { identifier: "movie.toprated.1", title: "Top Rated in Movies", type: "movie", context: "hub.movie.toprated", list: () => [...movies(lib)].sort(byDesc((m) => m.audienceRating)) },
    { identifier: "movie.topunwatched.1", title: "Top Unwatched Movies", type: "movie", context: "hub.movie.topunwatched", list: () => movies(lib).filter((m) => !m.viewCount).sort(byDesc((m) => m.audienceRating)) },
    // Only titles in progress while none is taken out of Continue Watching: all of them already there.
    { identifier: "movie.recentlyviewed.1", title: "Recently Viewed Movies", type: "movie", context: "hub.movie.recentlyviewed", list: () => movies(lib).filter((m) => m.viewOffset > 0).sort(byDesc((m) => m.lastViewedAt)) },
    { identifier: `movie.by.genre.1.${firstGenre}`, title: `${W.GENRES[firstGenre]} Movies`, type: "movie", context: "hub.movie.genre", list: () => movies(lib).filter((m) => m.genres.includes(firstGenre)) },
  ];
}

function showHubs(lib: Library): Hub[] {
  return [
    { identifier: "tv.ondeck.2", title: "Continue Watching", type: "episode", context: "hub.tv.ondeck", list: () => lib.continueWatching("2") },
    { identifier: "tv.recentlyaired.2", title: "Recently Aired", type: "episode", context: "hub.tv.recentlyaired", list: () => episodes(lib).sort((a, b) => b.originallyAvailableAt.localeCompare(a.originallyAvailableAt)) },
    { identifier: "tv.recentlyadded.2", title: "Recently Added TV", type: "show", context: "hub.tv.recentlyadded", list: () => [...shows(lib)].sort(byDesc((s) => s.updatedAt)) },
    { identifier: "tv.toprated.2", title: "Top Rated in TV Shows", type: "show", context: "hub.tv.toprated", list: () => [...shows(lib)].sort(byDesc((s) => s.audienceRating)) },
  ];
}

export function sectionHubs(lib: Library, sectionId: string): Hub[] | undefined {
  if (sectionId === "1") return movieHubs(lib);
  if (sectionId === "2") return showHubs(lib);
  return undefined;
}

export function homeHubs(lib: Library): Hub[] {
  const [, , movieAdded] = movieHubs(lib);
  const [, , showAdded] = showHubs(lib);
  return [
    { identifier: "home.continue", title: "Continue Watching", type: "mixed", context: "hub.home.continue", style: "hero", list: () => lib.continueWatching() },
    movieAdded,
    showAdded,
  ];
}

export function relatedHubs(lib: Library, item: Item): Hub[] {
  if (item.type !== "movie" && item.type !== "show") return [];
  const genre = item.genres[0];
  const peers = (item.type === "movie" ? movies(lib) : shows(lib)) as (Movie | Show)[];
  const hubs: Hub[] = [
    {
      identifier: `related.${item.ratingKey}.genre`, title: `More in ${W.GENRES[genre]}`, type: item.type, context: `hub.${item.type}.similar`,
      list: () => peers.filter((p) => p.ratingKey !== item.ratingKey && p.genres.includes(genre)),
    },
  ];
  if (item.type === "movie") {
    const director = item.directors[0];
    hubs.push({
      identifier: `related.${item.ratingKey}.director`, title: `Directed by ${director.tag}`, type: "movie", context: "hub.movie.director",
      list: () => movies(lib).filter((m) => m.ratingKey !== item.ratingKey && m.directors.some((d) => d.id === director.id)),
    });
  }
  return hubs;
}

export function hubByIdentifier(lib: Library, identifier: string): Hub | undefined {
  const related = /^related\.(\d+)\./.exec(identifier);
  if (related) {
    const item = lib.get(related[1]);
    return item && relatedHubs(lib, item).find((h) => h.identifier === identifier);
  }
  const all = [...homeHubs(lib), ...lib.sections.flatMap((s) => sectionHubs(lib, s.id) ?? [])];
  return all.find((h) => h.identifier === identifier);
}
