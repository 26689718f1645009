// The section screen's own data: new seasons grouped by show, and one distinct picture per genre.
import type { LibraryItem } from "../plex/items";
import { sectionPage, type DirectoryEntry } from "../plex/library";
import type { ServerClient } from "../plex/serverClient";

/** Seasons added lately, a show with several of them as one entry that opens the show. */
export function groupRecentSeasons(seasons: LibraryItem[], most = 18): LibraryItem[] {
  const groups = new Map<string, LibraryItem[]>();
  for (const season of seasons) {
    if (!season.parentId) continue;
    groups.set(season.parentId, [...(groups.get(season.parentId) ?? []), season]);
  }
  const entries: LibraryItem[] = [];
  for (const [parentId, group] of groups) {
    if (entries.length >= most) break;
    const [first] = group;
    entries.push(
      group.length === 1
        ? first
        : { ...first, id: parentId, type: "show", title: first.parentTitle, thumb: first.parentThumb || first.thumb, key: `/library/metadata/${parentId}/children` },
    );
  }
  return entries;
}

export async function recentSeasons(client: ServerClient, sectionId: string): Promise<LibraryItem[]> {
  const page = await sectionPage(client, sectionId, { type: 3, sort: "addedAt:desc", start: 0, size: 100 });
  return groupRecentSeasons(page.items);
}

/** Two versions of one item's picture count as one: the path without a trailing number. */
export function artworkKey(item: LibraryItem): string {
  const path = (item.art || item.thumb).split("?")[0];
  return path.replace(/\/(art|thumb)\/\d+$/, "/$1");
}

/**
 * Gives each genre a candidate no other genre holds where that can be arranged: genres with
 * fewest candidates first, moving a holder to another free candidate when that frees one.
 */
export function assignDistinct(candidates: string[][]): (number | null)[] {
  const chosen: (number | null)[] = candidates.map(() => null);
  const holder = new Map<string, number>();
  const tryAssign = (genre: number, visited: Set<string>): boolean => {
    for (const [i, key] of candidates[genre].entries()) {
      if (visited.has(key)) continue;
      visited.add(key);
      const other = holder.get(key);
      if (other === undefined || tryAssign(other, visited)) {
        chosen[genre] = i;
        holder.set(key, genre);
        return true;
      }
    }
    return false;
  };
  const order = candidates.map((list, i) => ({ i, n: list.length })).sort((a, b) => a.n - b.n || a.i - b.i);
  for (const { i } of order) {
    const free = candidates[i].findIndex((key) => !holder.has(key));
    if (free >= 0) {
      chosen[i] = free;
      holder.set(candidates[i][free], i);
    } else {
      tryAssign(i, new Set());
    }
  }
  return chosen;
}

export async function categoryArtwork(client: ServerClient, sectionId: string, type: number, genres: DirectoryEntry[]): Promise<Record<string, string>> {
  const lists: LibraryItem[][] = genres.map(() => []);
  const queue = genres.map((_, i) => i);
  const worker = async () => {
    for (let i = queue.shift(); i !== undefined; i = queue.shift()) {
      const ask = (sort?: string) => sectionPage(client, sectionId, { type, sort, filters: { genre: genres[i].key }, start: 0, size: 24 });
      const page = await ask("audienceRating:desc").catch(() => ask()).catch(() => null);
      const seen = new Set<string>();
      lists[i] = (page?.items ?? []).filter((item) => {
        const key = artworkKey(item);
        if (!item.art || !key || seen.has(key)) return false;
        seen.add(key);
        return true;
      });
    }
  };
  await Promise.all([worker(), worker(), worker(), worker()]);
  const chosen = assignDistinct(lists.map((list) => list.map(artworkKey)));
  const art: Record<string, string> = {};
  genres.forEach((genre, i) => {
    const item = lists[i][chosen[i] ?? 0];
    if (item) art[genre.key] = item.art || item.thumb;
  });
  return art;
}
