// The library calls on the connected server: every read and write that the library screens,
// the item actions and the dialogs make. Answers are read leniently; the module keeps no state.
import { itemChildren, itemDetails, itemLeaves, parseHub, parseItem, relatedHubs, type LibraryHub, type LibraryItem } from "./items";
import { PlexError, type Params } from "./request";
import { librarySignature, sections, type LibrarySection } from "./sections";
import type { ServerClient } from "./serverClient";
import { segment, serverPath } from "./paths";
import { asList, asNumber, asObject, asText, type PlexObject } from "./values";

export { itemChildren, itemDetails, itemLeaves, librarySignature, relatedHubs, sections, segment, serverPath };

export const typeNumbers: Record<string, number> = { movie: 1, show: 2, season: 3, episode: 4, collection: 18 };
export const hubItemTypes = ["movie", "show", "season", "episode", "collection", "clip"];

/** For the administration screens, which load the library on demand. */
export const library = { sections };

const objects = (value: unknown) => asList(value).map(asObject);
const itemsOf = (box: PlexObject) => objects(box.Metadata).map(parseItem);

/** The query of a server path, split off so that it can be laid under the call's own keys. */
function splitPath(path: string): { path: string; query: Params } {
  const at = path.indexOf("?");
  if (at < 0) return { path, query: {} };
  return { path: path.slice(0, at), query: Object.fromEntries(new URLSearchParams(path.slice(at + 1))) };
}

function keptHubs(box: PlexObject): LibraryHub[] {
  return objects(box.Hub)
    .map(parseHub)
    .filter((hub) => hub.items.length > 0 && hubItemTypes.includes(hub.items[0].type));
}

export const unreadablePageMessage = "The server's answer could not be read as a page of titles.";

/**
 * The total of one page of a paged list. An answer without one (a proxy's web page, a container
 * cut short) is a failed page: read as an empty list with a total of 0, it would end the list
 * and take away the titles already shown. `size` counts the page's own titles: only a first page
 * may stand for the whole list (a server that does not page sends all of it at once), so a later
 * page that states no `totalSize` carries no total either.
 */
function pageTotal(box: PlexObject, start: number): number {
  const value = start === 0 ? box.totalSize ?? box.size : box.totalSize;
  const total = typeof value === "number" || (typeof value === "string" && value.trim() !== "") ? Number(value) : NaN;
  if (!Number.isInteger(total) || total < 0) throw new PlexError(unreadablePageMessage);
  return total;
}

export interface ItemPage {
  items: LibraryItem[];
  total: number;
  offset: number;
}

// Reads

export async function serverRoot(client: ServerClient): Promise<PlexObject> {
  return client.container("/");
}

export async function homeHubs(client: ServerClient): Promise<LibraryHub[]> {
  return keptHubs(await client.container("/hubs", { count: 20, includeExternalMetadata: 1, includeLibraryPlaylists: 0 }));
}

export async function sectionHubs(client: ServerClient, sectionId: string): Promise<LibraryHub[]> {
  return keptHubs(await client.container(`/hubs/sections/${segment(sectionId)}`, { count: 20, includeExternalMetadata: 1 }));
}

/** The continue-watching hub; a server without it gives its on-deck list instead. */
export async function continueWatching(client: ServerClient, sectionId?: string): Promise<LibraryItem[]> {
  const path = sectionId ? `/hubs/sections/${segment(sectionId)}/continueWatching/items` : "/hubs/continueWatching/items";
  try {
    return itemsOf(await client.container(path, { "X-Plex-Container-Size": 40, includeExternalMetadata: 1 }));
  } catch {
    const items = itemsOf(await client.container("/library/onDeck", { "X-Plex-Container-Size": 40 }));
    return sectionId ? items.filter((item) => item.librarySectionId === sectionId) : items;
  }
}

export async function hubPage(client: ServerClient, hubKey: string, start = 0, size = 60): Promise<ItemPage> {
  const { path, query } = splitPath(serverPath(hubKey));
  const box = await client.container(path, {
    ...query,
    "X-Plex-Container-Start": start,
    "X-Plex-Container-Size": size,
    includeExternalMetadata: 1,
  });
  const total = pageTotal(box, start);
  const items = box.Metadata !== undefined ? itemsOf(box) : objects(box.Hub).flatMap((hub) => itemsOf(hub));
  return { items, total, offset: start };
}

export interface PageRequest {
  start: number;
  size: number;
  type: number;
  sort?: string;
  filters?: Record<string, string>;
  title?: string;
}

export async function sectionPage(client: ServerClient, sectionId: string, request: PageRequest): Promise<ItemPage> {
  const params: Params = {
    "X-Plex-Container-Start": request.start,
    "X-Plex-Container-Size": request.size,
    type: request.type,
    sort: request.sort,
    includeGuids: 0,
    ...request.filters,
  };
  if (request.title) params.title = request.title;
  const box = await client.container(`/library/sections/${segment(sectionId)}/all`, params);
  const total = pageTotal(box, request.start);
  return { items: itemsOf(box), total, offset: request.start };
}

export interface SectionFilter {
  filter: string;
  type: string;
  title: string;
  key: string;
}

export interface SectionSort {
  key: string;
  title: string;
  defaultDirection: string;
}

export interface SectionDefinitions {
  filters: SectionFilter[];
  sorts: SectionSort[];
}

export async function sectionMeta(client: ServerClient, sectionId: string, type: number): Promise<SectionDefinitions> {
  const box = await client.container(`/library/sections/${segment(sectionId)}/all`, { includeMeta: 1, "X-Plex-Container-Size": 0, type });
  const types = objects(asObject(box.Meta).Type);
  const name = Object.keys(typeNumbers).find((key) => typeNumbers[key] === type);
  const chosen = types.find((entry) => asText(entry.type) === name) ?? types[0];
  if (!chosen) return { filters: [], sorts: [] };
  return {
    filters: objects(chosen.Filter).map((entry) => ({
      filter: asText(entry.filter),
      type: asText(entry.filterType),
      title: asText(entry.title),
      key: asText(entry.key),
    })),
    sorts: objects(chosen.Sort).map((entry) => ({
      key: asText(entry.key),
      title: asText(entry.title),
      defaultDirection: asText(entry.defaultDirection) || "asc",
    })),
  };
}

export interface DirectoryEntry {
  key: string;
  title: string;
}

/** The options of a filter, from the path that the section's definitions name. */
export async function directoryEntries(client: ServerClient, path: string, type: number): Promise<DirectoryEntry[]> {
  const split = splitPath(serverPath(path));
  const box = await client.container(split.path, { ...split.query, type });
  return objects(box.Directory).map((entry) => ({ key: asText(entry.key), title: asText(entry.title) }));
}

export async function firstCharacters(client: ServerClient, sectionId: string, query: Params): Promise<(DirectoryEntry & { size: number })[]> {
  const box = await client.container(`/library/sections/${segment(sectionId)}/firstCharacter`, query);
  return objects(box.Directory).map((entry) => ({ key: asText(entry.key), title: asText(entry.title), size: asNumber(entry.size) }));
}

export function sectionGenres(client: ServerClient, sectionId: string, type: number): Promise<DirectoryEntry[]> {
  return directoryEntries(client, `/library/sections/${segment(sectionId)}/genre`, type);
}

export async function sectionCollections(client: ServerClient, sectionId: string): Promise<LibraryItem[]> {
  return itemsOf(await client.container(`/library/sections/${segment(sectionId)}/collections`, { includeCollections: 1, sort: "titleSort:asc" }));
}

/** The next episode that the server sent with a show's or season's details; no request. */
export function onDeckOf(item: LibraryItem): LibraryItem | null {
  const first = objects(asObject(item.raw.OnDeck).Metadata)[0];
  return first ? parseItem(first) : null;
}

export async function collectionChildren(client: ServerClient, id: string): Promise<LibraryItem[]> {
  return itemsOf(await client.container(`/library/collections/${segment(id)}/children`));
}

const filmographyPages = 10;
const filmographyPageSize = 100;

/** The person's titles in every movie and show section: as actor, else as director or writer. */
export async function personFilmography(client: ServerClient, personId: string, all: LibrarySection[]): Promise<LibraryItem[]> {
  const ofSection = async (section: LibrarySection) => {
    const path = `/library/sections/${segment(section.id)}/all`;
    const found: LibraryItem[] = [];
    let offset = 0;
    for (let page = 0; page < filmographyPages; page++) {
      const box = await client.container(path, {
        actor: personId,
        sort: "originallyAvailableAt:desc",
        "X-Plex-Container-Start": offset,
        "X-Plex-Container-Size": filmographyPageSize,
      });
      // Read as the grid reads its pages: a later page without its own total fails the call
      // instead of ending the person's titles early.
      const total = pageTotal(box, offset);
      const items = itemsOf(box);
      found.push(...items);
      offset += items.length;
      if (items.length === 0 || offset >= total) break;
    }
    if (found.length === 0) {
      for (const role of ["director", "writer"]) {
        found.push(...itemsOf(await client.container(path, { [role]: personId, sort: "originallyAvailableAt:desc" })));
      }
    }
    return found;
  };
  const lists = await Promise.all(all.filter((section) => section.type === "movie" || section.type === "show").map(ofSection));
  const seen = new Set<string>();
  return lists.flat().filter((item) => !seen.has(item.id) && seen.add(item.id));
}

export interface PersonRef {
  id: string;
  tag: string;
  thumb: string;
}

export async function searchHubs(client: ServerClient, query: string, sectionId?: string): Promise<{ hubs: LibraryHub[]; people: PersonRef[] }> {
  const box = await client.container("/hubs/search", { query, limit: 30, includeCollections: 1, sectionId, includeExternalMedia: 0 });
  const people: PersonRef[] = [];
  const seen = new Set<string>();
  for (const hub of objects(box.Hub)) {
    const type = asText(hub.type);
    if (type !== "actor" && type !== "director") continue;
    const entries = hub.Directory !== undefined ? objects(hub.Directory) : objects(hub.Metadata);
    for (const entry of entries) {
      const id = asText(entry.id !== undefined && entry.id !== null ? entry.id : entry.ratingKey);
      const tag = asText(entry.tag !== undefined && entry.tag !== null ? entry.tag : entry.title);
      if (!id || !tag || seen.has(id)) continue;
      seen.add(id);
      people.push({ id, tag, thumb: asText(entry.thumb) });
    }
  }
  return { hubs: keptHubs(box), people };
}

export interface MatchCandidate {
  guid: string;
  name: string;
  year: number;
  score: number;
  thumb: string;
  summary: string;
  matched: boolean;
}

export async function matchCandidates(
  client: ServerClient,
  id: string,
  hints: { title?: string; year?: number; agent?: string; language?: string },
): Promise<MatchCandidate[]> {
  // An unknown year is left out rather than sent as 0.
  const box = await client.container(`/library/metadata/${segment(id)}/matches`, { manual: 1, ...hints, year: hints.year || undefined });
  return objects(box.SearchResult).map((entry) => ({
    guid: asText(entry.guid),
    name: asText(entry.name),
    year: asNumber(entry.year),
    score: asNumber(entry.score),
    thumb: asText(entry.thumb),
    summary: asText(entry.summary),
    matched: entry.matched === 1 || entry.matched === true || entry.matched === "1",
  }));
}

export interface ArtworkChoice {
  key: string;
  thumb: string;
  selected: boolean;
  provider: string;
}

export async function artworkChoices(client: ServerClient, id: string, kind: "posters" | "arts" | "clearLogos"): Promise<ArtworkChoice[]> {
  const box = await client.container(`/library/metadata/${segment(id)}/${kind}`);
  return objects(box.Metadata).map((entry) => ({
    key: asText(entry.key),
    thumb: asText(entry.thumb) || asText(entry.key),
    selected: entry.selected === true || entry.selected === 1,
    provider: asText(entry.provider),
  }));
}

export async function videoPlaylists(client: ServerClient): Promise<LibraryItem[]> {
  return itemsOf(await client.container("/playlists", { playlistType: "video", smart: 0 }));
}

// Writes

export function setWatched(client: ServerClient, id: string, watched: boolean) {
  return client.get(watched ? "/:/scrobble" : "/:/unscrobble", { key: id, identifier: "com.plexapp.plugins.library" });
}

export function removeFromContinueWatching(client: ServerClient, id: string) {
  return client.send("PUT", "/actions/removeFromContinueWatching", { ratingKey: id });
}

export function selectPartStreams(client: ServerClient, partId: string, streams: { audioStreamID?: string; subtitleStreamID?: string }) {
  return client.send("PUT", `/library/parts/${segment(partId)}`, { allParts: 1, ...streams });
}

export function refreshItem(client: ServerClient, id: string, force = true) {
  return client.send("PUT", `/library/metadata/${segment(id)}/refresh`, { force: force ? 1 : 0 });
}

export function analyzeItem(client: ServerClient, id: string) {
  return client.send("PUT", `/library/metadata/${segment(id)}/analyze`);
}

export function unmatchItem(client: ServerClient, id: string) {
  return client.send("PUT", `/library/metadata/${segment(id)}/unmatch`);
}

export function splitItem(client: ServerClient, id: string) {
  return client.send("PUT", `/library/metadata/${segment(id)}/split`);
}

export function deleteItem(client: ServerClient, id: string) {
  return client.send("DELETE", `/library/metadata/${segment(id)}`);
}

export function applyMatch(client: ServerClient, id: string, guid: string, name: string, year: number) {
  return client.send("PUT", `/library/metadata/${segment(id)}/match`, { guid, name, year: year || undefined });
}

export function selectArtwork(client: ServerClient, id: string, kind: "poster" | "art" | "clearLogo", url: string) {
  return client.send("PUT", `/library/metadata/${segment(id)}/${kind}`, { url });
}

export const uploadLimitBytes = 20 * 1000 * 1000;
export const uploadTooLargeMessage = "This image is too large to upload (20 MB at most).";

/** Uploads take longer than ordinary requests; images above the limit are refused before sending. */
export function uploadArtwork(client: ServerClient, id: string, kind: "posters" | "arts" | "clearLogos", file: Blob) {
  if (file.size > uploadLimitBytes) return Promise.reject(new PlexError(uploadTooLargeMessage));
  return client.send("POST", `/library/metadata/${segment(id)}/${kind}`, undefined, { body: file, timeout: 120000 });
}

export interface TagChange {
  add: string[];
  remove: string[];
}

/** The query of a metadata edit, in the order the server expects it. */
export function editQuery(
  item: LibraryItem,
  fields: Record<string, string>,
  tags: Record<string, TagChange>,
  locks: Record<string, boolean>,
): Params {
  const query: Params = { type: typeNumbers[item.type] ?? 1, id: item.id, includeExternalMedia: 1 };
  const lockOf = (field: string) => (locks[field] === false ? 0 : 1);
  for (const [field, value] of Object.entries(fields)) {
    query[`${field}.value`] = value;
    query[`${field}.locked`] = lockOf(field);
  }
  for (const [field, change] of Object.entries(tags)) {
    change.add.forEach((tag, n) => (query[`${field}[${n}].tag.tag`] = tag));
    // The server splits the removal list on commas, then decodes each tag: a comma inside a
    // tag stays inside it.
    if (change.remove.length > 0) query[`${field}[].tag.tag-`] = change.remove.map(encodeURIComponent).join(",");
    query[`${field}.locked`] = lockOf(field);
  }
  for (const [field, locked] of Object.entries(locks)) {
    if (field in fields || field in tags) continue;
    query[`${field}.locked`] = locked ? 1 : 0;
  }
  return query;
}

export function editItemFields(
  client: ServerClient,
  item: LibraryItem,
  fields: Record<string, string>,
  tags: Record<string, TagChange> = {},
  locks: Record<string, boolean> = {},
) {
  const section = item.librarySectionId || asText(item.raw.__librarySectionID);
  // Built here rather than through the request layer, which leaves empty values out: a field the
  // user cleared must reach the server as empty.
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(editQuery(item, fields, tags, locks))) query.append(key, String(value ?? ""));
  return client.send("PUT", `/library/sections/${segment(section)}/all?${query}`);
}

export function addToCollection(client: ServerClient, item: LibraryItem, title: string) {
  return editItemFields(client, item, {}, { collection: { add: [title], remove: [] } });
}

const libraryUri = (machineId: string, id: string) => `server://${machineId}/com.plexapp.plugins.library/library/metadata/${id}`;

export function addToPlaylist(client: ServerClient, playlistId: string, machineId: string, itemId: string) {
  return client.send("PUT", `/playlists/${segment(playlistId)}/items`, { uri: libraryUri(machineId, itemId) });
}

export function createPlaylist(client: ServerClient, title: string, machineId: string, itemId: string) {
  return client.send("POST", "/playlists", { type: "video", title, smart: 0, uri: libraryUri(machineId, itemId) });
}

