// Which titles the featured hero shows, and the page-long shuffle that orders them.
import type { LibraryHub, LibraryItem } from "../plex/items";

export interface Feature {
  item: LibraryItem;
}

/** Drawn once when the page starts: the same for every shuffle of this page's life. */
export const pageShuffleSeed = Math.floor(Math.random() * 1_000_000_000);

const modulus = 2147483647n;

/** Fisher-Yates driven by the Park-Miller generator, in exact integers. */
export function seededShuffle<T>(list: readonly T[], offset = 0, seed = pageShuffleSeed): T[] {
  const copy = [...list];
  let r = (BigInt(seed) + BigInt(offset)) % modulus;
  if (r === 0n) r = 1n;
  for (let i = copy.length - 1; i >= 1; i--) {
    r = (r * 48271n) % modulus;
    const j = Number(r % BigInt(i + 1));
    [copy[i], copy[j]] = [copy[j], copy[i]];
  }
  return copy;
}

export const featureCategories = [/recentlyreleased|recentlyaired/, /topunwatched|toprated/, /recentlyadded/, /startwatching/, /curated|genre|by\.actor|moreingenre/];

const featurable = (item: LibraryItem) =>
  (item.type === "movie" || item.type === "show") && item.art !== "" && !item.viewOffset && item.summary !== "";

/** Takes in turn from each category's shuffled titles, each title once, at most `most`. */
export function pickFeatures(hubs: LibraryHub[], most = 8, offset = 0, seed = pageShuffleSeed): Feature[] {
  const categories = featureCategories.map((pattern) =>
    seededShuffle(
      hubs.filter((hub) => pattern.test(hub.id)).flatMap((hub) => hub.items).filter(featurable).map((item) => ({ item })),
      offset,
      seed,
    ),
  );
  const taken: Feature[] = [];
  const ids = new Set<string>();
  for (let rank = 0; rank < 20 && taken.length < most; rank++) {
    for (const category of categories) {
      const feature = category[rank];
      if (!feature || ids.has(feature.item.id) || taken.length >= most) continue;
      ids.add(feature.item.id);
      taken.push(feature);
    }
  }
  return taken;
}

/** Titles equal to the query first, then those starting with it, then a word starting with it. */
export function rankByTitle<T extends { title: string }>(query: string, items: readonly T[]): T[] {
  const q = query.toLowerCase();
  const rank = (title: string) => {
    const t = title.toLowerCase();
    if (t === q) return 0;
    if (t.startsWith(q)) return 1;
    // Words split on Unicode letters and digits, so "Amélie" and non-Latin titles are words too.
    if (t.split(/[^\p{L}\p{N}_]+/u).some((word) => word.startsWith(q))) return 2;
    return 3;
  };
  return items
    .map((item, index) => ({ item, index, rank: rank(item.title) }))
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((entry) => entry.item);
}
