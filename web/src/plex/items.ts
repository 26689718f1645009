// Library items as the page reads them from Plex "Metadata" elements, leniently.
import { segment } from "./paths";
import type { ServerClient } from "./serverClient";
import { asFlag, asList, asNumber, asObject, asText, type PlexObject } from "./values";

export interface TagRef {
  id: string;
  tag: string;
  filter: string;
}

export interface RoleRef extends TagRef {
  role: string;
  thumb: string;
}

export interface ItemScore {
  source: "Rotten Tomatoes" | "IMDb" | "TMDB" | "TVDB";
  value: number;
  kind: "critic" | "audience";
  image: string;
}

export interface ItemMarker {
  id: string;
  type: string;
  start: number;
  end: number;
  final: boolean;
}

export interface ItemChapter {
  index: number;
  title: string;
  start: number;
  end: number;
  thumb: string;
}

export interface LibraryStream {
  id: string;
  streamType: number;
  codec: string;
  index: number;
  language: string;
  languageCode: string;
  displayTitle: string;
  extendedDisplayTitle: string;
  title: string;
  selected: boolean;
  default: boolean;
  forced: boolean;
  key: string;
  channels: number;
  audioChannelLayout: string;
  bitrate: number;
  width: number;
  height: number;
  frameRate: number;
  profile: string;
  colorTrc: string;
  colorPrimaries: string;
  bitDepth: number;
  doviPresent: boolean;
  hearingImpaired: boolean;
  samplingRate: number;
}

export interface LibraryPart {
  id: string;
  key: string;
  file: string;
  size: number;
  duration: number;
  container: string;
  indexes: string;
  streams: LibraryStream[];
  accessible: boolean;
  exists: boolean;
}

export interface LibraryMedia {
  id: string;
  container: string;
  videoCodec: string;
  audioCodec: string;
  videoResolution: string;
  width: number;
  height: number;
  bitrate: number;
  duration: number;
  audioChannels: number;
  videoProfile: string;
  videoFrameRate: string;
  aspectRatio: number;
  optimizedForStreaming: boolean;
  title: string;
  parts: LibraryPart[];
  dynamicRange: string;
  atmos: boolean;
}

export interface LibraryItem {
  id: string;
  key: string;
  guid: string;
  guids: string[];
  type: string;
  subtype: string;
  title: string;
  titleSort: string;
  originalTitle: string;
  summary: string;
  tagline: string;
  year: number;
  originallyAvailableAt: string;
  duration: number;
  viewOffset: number;
  viewCount: number;
  lastViewedAt: number;
  addedAt: number;
  updatedAt: number;
  thumb: string;
  art: string;
  logo: string;
  theme: string;
  contentRating: string;
  studio: string;
  parentId: string;
  parentKey: string;
  parentTitle: string;
  parentIndex: number;
  parentThumb: string;
  grandparentId: string;
  grandparentKey: string;
  grandparentTitle: string;
  grandparentThumb: string;
  grandparentArt: string;
  index: number;
  leafCount: number;
  viewedLeafCount: number;
  childCount: number;
  genres: TagRef[];
  directors: TagRef[];
  writers: TagRef[];
  producers: TagRef[];
  countries: TagRef[];
  labels: TagRef[];
  collections: TagRef[];
  roles: RoleRef[];
  scores: ItemScore[];
  userRating: number;
  media: LibraryMedia[];
  markers: ItemMarker[];
  chapters: ItemChapter[];
  extras: LibraryItem[];
  librarySectionId: string;
  librarySectionTitle: string;
  librarySectionKey: string;
  smart: boolean;
  editionTitle: string;
  skipChildren: boolean;
  ultraBlur: { topLeft: string; topRight: string; bottomRight: string; bottomLeft: string } | null;
  raw: PlexObject;
}

export interface LibraryHub {
  id: string;
  key: string;
  title: string;
  type: string;
  context: string;
  size: number;
  more: boolean;
  style: string;
  items: LibraryItem[];
}

/** The first of the keys that is present (not null or missing), as text. */
function first(raw: PlexObject, ...keys: string[]): string {
  const key = keys.find((name) => raw[name] !== undefined && raw[name] !== null);
  return key === undefined ? "" : asText(raw[key]);
}

const objects = (value: unknown) => asList(value).map(asObject);

export function tagList(value: unknown): TagRef[] {
  return objects(value)
    .map((entry) => ({ id: asText(entry.id), tag: asText(entry.tag), filter: asText(entry.filter) }))
    .filter((entry) => entry.tag !== "");
}

function parseStream(raw: PlexObject): LibraryStream {
  return {
    id: asText(raw.id),
    streamType: asNumber(raw.streamType),
    codec: asText(raw.codec),
    index: raw.index === undefined ? -1 : asNumber(raw.index),
    language: asText(raw.language),
    languageCode: first(raw, "languageCode", "languageTag"),
    displayTitle: first(raw, "displayTitle", "title", "language"),
    extendedDisplayTitle: first(raw, "extendedDisplayTitle", "displayTitle"),
    title: asText(raw.title),
    selected: asFlag(raw.selected),
    default: asFlag(raw.default),
    forced: asFlag(raw.forced),
    key: asText(raw.key),
    channels: asNumber(raw.channels),
    audioChannelLayout: asText(raw.audioChannelLayout),
    bitrate: asNumber(raw.bitrate),
    width: asNumber(raw.width),
    height: asNumber(raw.height),
    frameRate: asNumber(raw.frameRate),
    profile: asText(raw.profile),
    colorTrc: asText(raw.colorTrc),
    colorPrimaries: asText(raw.colorPrimaries),
    bitDepth: asNumber(raw.bitDepth),
    doviPresent: asFlag(raw.DOVIPresent),
    hearingImpaired: asFlag(raw.hearingImpaired),
    samplingRate: asNumber(raw.samplingRate),
  };
}

function parsePart(raw: PlexObject): LibraryPart {
  return {
    id: asText(raw.id),
    key: asText(raw.key),
    file: asText(raw.file),
    size: asNumber(raw.size),
    duration: asNumber(raw.duration),
    container: asText(raw.container),
    indexes: asText(raw.indexes),
    streams: objects(raw.Stream).map(parseStream),
    accessible: raw.accessible === undefined ? true : asFlag(raw.accessible),
    exists: raw.exists === undefined ? true : asFlag(raw.exists),
  };
}

function parseMedia(raw: PlexObject): LibraryMedia {
  const parts = objects(raw.Part).map(parsePart);
  const streams = parts.flatMap((part) => part.streams);
  const video = streams.find((stream) => stream.streamType === 1);
  let dynamicRange = "";
  if (video) {
    if (video.doviPresent) dynamicRange = "Dolby Vision";
    else if (video.colorTrc === "smpte2084") dynamicRange = "HDR10";
    else if (video.colorTrc === "arib-std-b67") dynamicRange = "HLG";
  }
  if (!dynamicRange && asText(raw.videoDynamicRange) === "HDR") dynamicRange = "HDR10";
  return {
    id: asText(raw.id),
    container: asText(raw.container),
    videoCodec: asText(raw.videoCodec),
    audioCodec: asText(raw.audioCodec),
    videoResolution: asText(raw.videoResolution),
    width: asNumber(raw.width),
    height: asNumber(raw.height),
    bitrate: asNumber(raw.bitrate),
    duration: asNumber(raw.duration),
    audioChannels: asNumber(raw.audioChannels),
    videoProfile: asText(raw.videoProfile),
    videoFrameRate: asText(raw.videoFrameRate),
    aspectRatio: asNumber(raw.aspectRatio),
    optimizedForStreaming: asFlag(raw.optimizedForStreaming),
    title: asText(raw.title),
    parts,
    dynamicRange,
    atmos: streams.some(
      (stream) => stream.streamType === 2 && /atmos/i.test(stream.displayTitle + stream.extendedDisplayTitle + stream.title),
    ),
  };
}

const scoreSources: [string, ItemScore["source"]][] = [
  ["rottentomatoes://", "Rotten Tomatoes"],
  ["imdb://", "IMDb"],
  ["themoviedb://", "TMDB"],
  ["thetvdb://", "TVDB"],
  ["tvdb://", "TVDB"],
];

export function scoresOf(raw: PlexObject): ItemScore[] {
  const candidates: { image: string; value: unknown; kind: ItemScore["kind"] }[] = objects(raw.Rating).map((rating) => ({
    image: asText(rating.image),
    value: rating.value,
    kind: asText(rating.type) === "critic" ? "critic" : "audience",
  }));
  if (asText(raw.audienceRatingImage)) candidates.push({ image: asText(raw.audienceRatingImage), value: raw.audienceRating, kind: "audience" });
  if (asText(raw.ratingImage)) candidates.push({ image: asText(raw.ratingImage), value: raw.rating, kind: "critic" });
  const scores: ItemScore[] = [];
  for (const candidate of candidates) {
    const value = asNumber(candidate.value);
    const source = scoreSources.find(([prefix]) => candidate.image.startsWith(prefix))?.[1];
    if (!candidate.image || !source || value < 0 || value > 10) continue;
    if (scores.some((score) => score.source === source && score.kind === candidate.kind)) continue;
    scores.push({ source, value, kind: candidate.kind, image: candidate.image });
  }
  return scores;
}

export function parseItem(raw: PlexObject): LibraryItem {
  const blur = asObject(asList(raw.UltraBlurColors)[0]);
  return {
    id: first(raw, "ratingKey", "key"),
    key: asText(raw.key),
    guid: asText(raw.guid),
    guids: objects(raw.Guid).map((entry) => asText(entry.id)),
    type: asText(raw.type),
    subtype: asText(raw.subtype),
    title: asText(raw.title),
    titleSort: asText(raw.titleSort),
    originalTitle: asText(raw.originalTitle),
    summary: asText(raw.summary),
    tagline: asText(raw.tagline),
    year: asNumber(raw.year !== undefined && raw.year !== null ? raw.year : raw.parentYear),
    originallyAvailableAt: asText(raw.originallyAvailableAt),
    duration: asNumber(raw.duration),
    viewOffset: asNumber(raw.viewOffset),
    viewCount: asNumber(raw.viewCount),
    lastViewedAt: asNumber(raw.lastViewedAt),
    addedAt: asNumber(raw.addedAt),
    updatedAt: asNumber(raw.updatedAt),
    thumb: asText(raw.thumb),
    art: first(raw, "art", "grandparentArt", "parentArt"),
    logo: asText(objects(raw.Image).find((image) => asText(image.type) === "clearLogo")?.url),
    theme: first(raw, "theme", "parentTheme", "grandparentTheme"),
    contentRating: asText(raw.contentRating),
    studio: asText(raw.studio),
    parentId: asText(raw.parentRatingKey),
    parentKey: asText(raw.parentKey),
    parentTitle: asText(raw.parentTitle),
    parentIndex: asNumber(raw.parentIndex),
    parentThumb: asText(raw.parentThumb),
    grandparentId: asText(raw.grandparentRatingKey),
    grandparentKey: asText(raw.grandparentKey),
    grandparentTitle: asText(raw.grandparentTitle),
    grandparentThumb: asText(raw.grandparentThumb),
    grandparentArt: asText(raw.grandparentArt),
    index: asNumber(raw.index),
    leafCount: asNumber(raw.leafCount),
    viewedLeafCount: asNumber(raw.viewedLeafCount),
    childCount: asNumber(raw.childCount),
    genres: tagList(raw.Genre),
    directors: tagList(raw.Director),
    writers: tagList(raw.Writer),
    producers: tagList(raw.Producer),
    countries: tagList(raw.Country),
    labels: tagList(raw.Label),
    collections: tagList(raw.Collection),
    roles: objects(raw.Role)
      .map((role) => ({
        id: asText(role.id) || asText(role.filter).replace(/^actor=/, ""),
        tag: asText(role.tag),
        filter: asText(role.filter),
        role: asText(role.role),
        thumb: asText(role.thumb),
      }))
      .filter((role) => role.tag !== ""),
    scores: scoresOf(raw),
    userRating: asNumber(raw.userRating),
    media: objects(raw.Media).map(parseMedia),
    markers: objects(raw.Marker).map((marker) => ({
      id: asText(marker.id),
      type: asText(marker.type),
      start: asNumber(marker.startTimeOffset),
      end: asNumber(marker.endTimeOffset),
      final: asFlag(marker.final),
    })),
    chapters: objects(raw.Chapter).map((chapter, i) => ({
      index: asNumber(chapter.index) || i + 1,
      title: first(chapter, "tag", "title") || `Chapter ${i + 1}`,
      start: asNumber(chapter.startTimeOffset),
      end: asNumber(chapter.endTimeOffset),
      thumb: asText(chapter.thumb),
    })),
    extras: objects(asObject(raw.Extras).Metadata).map(parseItem),
    librarySectionId: asText(raw.librarySectionID),
    librarySectionTitle: asText(raw.librarySectionTitle),
    librarySectionKey: asText(raw.librarySectionKey),
    smart: asFlag(raw.smart),
    editionTitle: asText(raw.editionTitle),
    skipChildren: asFlag(raw.skipChildren),
    ultraBlur: asText(blur.topLeft)
      ? {
          topLeft: asText(blur.topLeft),
          topRight: asText(blur.topRight),
          bottomRight: asText(blur.bottomRight),
          bottomLeft: asText(blur.bottomLeft),
        }
      : null,
    raw,
  };
}

export function parseHub(raw: PlexObject): LibraryHub {
  return {
    id: first(raw, "hubIdentifier", "key", "title"),
    key: asText(raw.key),
    title: asText(raw.title),
    type: asText(raw.type),
    context: asText(raw.context),
    size: asNumber(raw.size),
    more: asFlag(raw.more),
    style: asText(raw.style),
    items: objects(raw.Metadata).map(parseItem),
  };
}

export async function itemDetails(client: ServerClient, id: string): Promise<LibraryItem> {
  const box = await client.container(`/library/metadata/${segment(id)}`, {
    includeMarkers: 1,
    includeChapters: 1,
    includeExtras: 1,
    includeConcerts: 1,
    includeOnDeck: 1,
    includeReviews: 0,
    includePreferences: 1,
    includeExternalMedia: 0,
    checkFiles: 1,
    asyncAugmentMetadata: 0,
  });
  const raw = objects(box.Metadata)[0];
  if (!raw) throw new Error("This title is unavailable.");
  raw.__librarySectionID = box.librarySectionID;
  const item = parseItem(raw);
  if (!item.librarySectionId) item.librarySectionId = asText(box.librarySectionID);
  return item;
}

export async function itemChildren(client: ServerClient, id: string): Promise<LibraryItem[]> {
  const box = await client.container(`/library/metadata/${segment(id)}/children`, { includeMarkers: 0, excludeAllLeaves: 1 });
  return objects(box.Metadata).map(parseItem);
}

export async function relatedHubs(client: ServerClient, id: string): Promise<LibraryHub[]> {
  const box = await client.container(`/library/metadata/${segment(id)}/related`, { includeExternalMetadata: 1, count: 20 });
  return objects(box.Hub).map(parseHub).filter((hub) => hub.items.length > 0);
}

/** Every episode of a show or a season, in the server's order. */
export async function itemLeaves(client: ServerClient, id: string): Promise<LibraryItem[]> {
  const box = await client.container(`/library/metadata/${segment(id)}/allLeaves`);
  return objects(box.Metadata).map(parseItem);
}
