// The JSON shapes of a Media Server's answers (MediaContainer, Metadata, Media, Part, Stream,
// Hub, Directory) for the generated library.
import { applyEdits } from "./library-edits.ts";
import { CLIP_SECONDS } from "./media-clip.ts";
import { hashText } from "./random.ts";
import * as W from "./words.ts";
import { themeKey } from "./media-theme.ts";
import { genreId, type CastMember, type Episode, type Item, type Library, type MediaFacts, type Movie, type Person, type Season, type Section, type Show } from "./library.ts";

type Json = Record<string, unknown>;

/** The parts of an item's details that a Media Server sends only when the request's include flags ask. */
export type Includes = { markers: boolean; chapters: boolean; extras: boolean; onDeck: boolean };
export const NO_INCLUDES: Includes = { markers: false, chapters: false, extras: false, onDeck: false };

export function includesOf(query: URLSearchParams): Includes {
  const on = (flag: string) => query.get(flag) === "1";
  return { markers: on("includeMarkers"), chapters: on("includeChapters"), extras: on("includeExtras"), onDeck: on("includeOnDeck") };
}

const thumbOf = (item: Item) => `/library/metadata/${item.ratingKey}/thumb/${item.updatedAt}`;
const artOf = (item: Item) => `/library/metadata/${item.ratingKey}/art/${item.updatedAt}`;
const logoOf = (item: Item) => `/library/metadata/${item.ratingKey}/clearLogo/${item.updatedAt}`;
const guidOf = (item: Item) => `plex://${item.type}/${hashText(`${item.type}${item.ratingKey}${item.title}`).toString(16).padStart(8, "0")}${item.ratingKey}`;

function colourOf(text: string): string {
  return (hashText(text) & 0x7f7f7f).toString(16).padStart(6, "0");
}

function ultraBlur(item: Item): Json[] {
  const k = item.ratingKey;
  return [{ topLeft: colourOf(`${k}tl`), topRight: colourOf(`${k}tr`), bottomRight: colourOf(`${k}br`), bottomLeft: colourOf(`${k}bl`) }];
}

function images(item: Movie | Show): Json[] {
  return [
    { alt: item.title, type: "coverPoster", url: thumbOf(item) },
    { alt: item.title, type: "background", url: artOf(item) },
    { alt: item.title, type: "clearLogo", url: logoOf(item) },
  ];
}

const genreTags = (genres: number[]) =>
  genres.map((g) => ({ id: Number(genreId(g)), filter: `genre=${genreId(g)}`, tag: W.GENRES[g] }));
const personTags = (people: Person[], filter: string) =>
  people.map((p) => ({ id: p.id, filter: `${filter}=${p.id}`, tag: p.tag, thumb: p.thumb }));
const roleTags = (cast: CastMember[]) =>
  cast.map((p) => ({ id: p.id, filter: `actor=${p.id}`, tag: p.tag, role: p.role, thumb: p.thumb }));

function sectionFields(lib: Library, item: Item): Json {
  const section = lib.sectionById(item.sectionId)!;
  return { librarySectionID: Number(section.id), librarySectionTitle: section.title, librarySectionKey: `/library/sections/${section.id}` };
}

function watchFields(item: Movie | Episode): Json {
  const fields: Json = {};
  if (item.viewCount) fields.viewCount = item.viewCount;
  if (item.viewOffset) fields.viewOffset = item.viewOffset;
  if (item.lastViewedAt) fields.lastViewedAt = item.lastViewedAt;
  return fields;
}

const RESOLUTION = { "720": [1280, 720], "1080": [1920, 1080], "4k": [3840, 2160] } as const;

function streams(m: MediaFacts): Json[] {
  const [width, height] = RESOLUTION[m.resolution];
  const label = m.resolution === "4k" ? "4K" : `${m.resolution}p`;
  const codec = m.videoCodec === "hevc" ? "HEVC" : "H.264";
  const video: Json = {
    id: m.partId * 10 + 1, streamType: 1, default: true, codec: m.videoCodec, index: 0, bitrate: m.bitrate - 640,
    height, width, frameRate: 23.976, profile: m.videoCodec === "hevc" ? "main 10" : "high", bitDepth: m.hdr ? 10 : 8,
    displayTitle: `${label}${m.hdr ? " HDR10" : ""} (${codec})`,
    extendedDisplayTitle: `${label}${m.hdr ? " HDR10" : ""} (${codec})`,
  };
  if (m.hdr) Object.assign(video, { colorTrc: "smpte2084", colorPrimaries: "bt2020" });
  const layout = { 2: "stereo", 6: "5.1(side)", 8: "7.1" }[m.audioChannels] ?? "stereo";
  const audioName = `${m.audioCodec.toUpperCase()} ${m.audioChannels === 2 ? "Stereo" : m.audioChannels === 6 ? "5.1" : "7.1"}`;
  return [
    video,
    {
      id: m.partId * 10 + 2, streamType: 2, selected: true, default: true, codec: m.audioCodec, index: 1,
      channels: m.audioChannels, audioChannelLayout: layout, bitrate: 640, samplingRate: 48000,
      language: "English", languageCode: "eng", languageTag: "en",
      displayTitle: `English (${audioName})`, extendedDisplayTitle: `English (${audioName})`,
    },
    {
      id: m.partId * 10 + 3, streamType: 2, codec: "aac", index: 2, channels: 2, audioChannelLayout: "stereo",
      bitrate: 192, samplingRate: 48000, language: "Français", languageCode: "fra", languageTag: "fr",
      displayTitle: "Français (AAC Stereo)", extendedDisplayTitle: "Français (AAC Stereo)",
    },
    {
      id: m.partId * 10 + 5, streamType: 3, codec: "srt", index: 3,
      language: "English", languageCode: "eng", languageTag: "en", displayTitle: "English (SRT)", extendedDisplayTitle: "English (SRT)",
    },
    {
      id: m.partId * 10 + 4, streamType: 3, codec: "srt", key: `/library/streams/${m.partId * 10 + 4}`,
      language: "English", languageCode: "eng", languageTag: "en", displayTitle: "English (SRT)", extendedDisplayTitle: "English (SRT)",
    },
  ];
}

function mediaJson(item: Movie | Episode, file: string, detail: boolean): Json[] {
  const versions = [item.media, ...(item.type === "movie" && item.secondVersion ? [item.secondVersion] : [])];
  return versions.map((m, i) => versionJson(item, m, i === 0 ? file : `${file} - ${m.resolution}p`, detail));
}

function versionJson(item: Movie | Episode, m: MediaFacts, file: string, detail: boolean): Json {
  const [width, height] = RESOLUTION[m.resolution];
  const part: Json = {
    id: m.partId,
    key: `/library/parts/${m.partId}/${item.addedAt}/file.${m.container}`,
    duration: item.duration,
    file: `${file}.${m.container}`,
    size: Math.round(((m.bitrate * 1000) / 8) * (item.duration / 1000)),
    container: m.container,
    indexes: "sd",
    videoProfile: m.videoCodec === "hevc" ? "main 10" : "high",
  };
  if (detail) part.Stream = streams(m);
  return {
    id: m.mediaId, duration: item.duration, bitrate: m.bitrate, width, height, aspectRatio: 1.78,
    audioChannels: m.audioChannels, audioCodec: m.audioCodec, videoCodec: m.videoCodec,
    videoResolution: m.resolution, container: m.container, videoFrameRate: "24p",
    videoProfile: m.videoCodec === "hevc" ? "main 10" : "high", optimizedForStreaming: m.container === "mp4",
    ...(m.hdr ? { videoDynamicRange: "HDR" } : {}),
    Part: [part],
  };
}

function movieJson(lib: Library, movie: Movie, detail: boolean, includes: Includes): Json {
  const json: Json = {
    ratingKey: movie.ratingKey,
    key: `/library/metadata/${movie.ratingKey}`,
    guid: guidOf(movie),
    type: "movie",
    title: movie.title,
    titleSort: movie.titleSort,
    studio: movie.studio,
    contentRating: movie.contentRating,
    summary: movie.summary,
    tagline: movie.tagline,
    rating: movie.rating,
    ratingImage: "rottentomatoes://image.rating.ripe",
    audienceRating: movie.audienceRating,
    audienceRatingImage: "rottentomatoes://image.rating.upright",
    year: movie.year,
    originallyAvailableAt: movie.originallyAvailableAt,
    duration: movie.duration,
    thumb: thumbOf(movie),
    art: artOf(movie),
    addedAt: movie.addedAt,
    updatedAt: movie.updatedAt,
    ...watchFields(movie),
    ...sectionFields(lib, movie),
    Image: images(movie),
    UltraBlurColors: ultraBlur(movie),
    Media: mediaJson(movie, `/data/movies/${movie.title} (${movie.year})/${movie.title} (${movie.year})`, detail),
    Genre: genreTags(movie.genres),
    Country: [{ tag: movie.country }],
    Director: personTags(movie.directors, "director"),
    Writer: personTags(movie.writers, "writer"),
    Role: roleTags(detail ? movie.cast : movie.cast.slice(0, 3)),
  };
  if (detail) {
    json.Guid = [{ id: `imdb://tt${String(9000000 + Number(movie.ratingKey))}` }, { id: `tmdb://${400000 + Number(movie.ratingKey)}` }];
    json.Rating = [
      { image: "imdb://image.rating", value: movie.rating, type: "audience" },
      { image: "rottentomatoes://image.rating.ripe", value: movie.rating, type: "critic" },
      { image: "rottentomatoes://image.rating.upright", value: movie.audienceRating, type: "audience" },
    ];
  }
  if (detail && includes.chapters) {
    const quarter = Math.floor(movie.duration / 4);
    json.Chapter = [0, 1, 2, 3].map((i) => ({ id: Number(movie.ratingKey) * 10 + i, tag: `Chapter ${i + 1}`, index: i + 1, startTimeOffset: i * quarter, endTimeOffset: (i + 1) * quarter }));
  }
  if (detail && includes.extras) json.Extras = { size: 1, Metadata: [trailerJson(movie)] };
  return json;
}

/** Every movie has one trailer; its rating key is the movie's, offset out of the library's range. */
export const EXTRA_BASE = 100_000_000;

function trailerJson(movie: Movie): Json {
  const key = String(EXTRA_BASE + Number(movie.ratingKey));
  return {
    ratingKey: key,
    key: `/library/metadata/${key}`,
    type: "clip",
    subtype: "trailer",
    extraType: 1,
    title: `${movie.title}`,
    summary: "",
    year: movie.year,
    duration: 150_000,
    thumb: artOf(movie),
    addedAt: movie.addedAt,
    Media: [{ id: EXTRA_BASE + movie.media.mediaId, duration: 150_000, container: "mp4", videoCodec: "h264", audioCodec: "aac", audioChannels: 2, videoResolution: "1080", Part: [{ id: EXTRA_BASE + movie.media.partId, key: `/library/parts/${EXTRA_BASE + movie.media.partId}/trailer.mp4`, duration: 150_000, container: "mp4" }] }],
  };
}

function showJson(lib: Library, show: Show, detail: boolean, includes: Includes): Json {
  const leaves = lib.leaves(show);
  const json: Json = {
    ratingKey: show.ratingKey,
    key: `/library/metadata/${show.ratingKey}/children`,
    guid: guidOf(show),
    type: "show",
    title: show.title,
    titleSort: show.titleSort,
    studio: show.studio,
    contentRating: show.contentRating,
    summary: show.summary,
    audienceRating: show.audienceRating,
    audienceRatingImage: "themoviedb://image.rating",
    year: show.year,
    originallyAvailableAt: show.originallyAvailableAt,
    duration: leaves[0]?.duration ?? 0,
    thumb: thumbOf(show),
    art: artOf(show),
    theme: themeKey(show.ratingKey, show.addedAt),
    leafCount: leaves.length,
    viewedLeafCount: leaves.filter((e) => e.viewCount > 0).length,
    childCount: show.seasons.length,
    addedAt: show.addedAt,
    updatedAt: show.updatedAt,
    ...sectionFields(lib, show),
    Image: images(show),
    UltraBlurColors: ultraBlur(show),
    Genre: genreTags(show.genres),
    Role: roleTags(detail ? show.cast : show.cast.slice(0, 3)),
  };
  const last = Math.max(0, ...leaves.map((e) => e.lastViewedAt));
  if (last) json.lastViewedAt = last;
  if (detail) {
    json.Guid = [{ id: `tvdb://${300000 + Number(show.ratingKey)}` }, { id: `tmdb://${80000 + Number(show.ratingKey)}` }];
  }
  if (detail && includes.extras) json.Extras = { size: 0 };
  const next = detail && includes.onDeck ? lib.onDeck(show) : undefined;
  if (next) json.OnDeck = { Metadata: [episodeJson(lib, next, false, NO_INCLUDES)] };
  return json;
}

function seasonJson(lib: Library, season: Season): Json {
  const show = lib.get(season.show) as Show;
  const leaves = lib.leaves(season);
  return {
    ratingKey: season.ratingKey,
    key: `/library/metadata/${season.ratingKey}/children`,
    parentRatingKey: show.ratingKey,
    guid: guidOf(season),
    type: "season",
    title: season.title,
    parentKey: `/library/metadata/${show.ratingKey}`,
    parentTitle: show.title,
    parentYear: show.year,
    summary: season.summary,
    index: season.index,
    thumb: thumbOf(season),
    art: artOf(show),
    parentThumb: thumbOf(show),
    leafCount: leaves.length,
    viewedLeafCount: leaves.filter((e) => e.viewCount > 0).length,
    addedAt: season.addedAt,
    updatedAt: season.updatedAt,
    ...sectionFields(lib, season),
  };
}

function episodeJson(lib: Library, episode: Episode, detail: boolean, includes: Includes): Json {
  const season = lib.get(episode.season) as Season;
  const show = lib.get(episode.show) as Show;
  const code = `S${String(season.index).padStart(2, "0")}E${String(episode.index).padStart(2, "0")}`;
  const json: Json = {
    ratingKey: episode.ratingKey,
    key: `/library/metadata/${episode.ratingKey}`,
    parentRatingKey: season.ratingKey,
    grandparentRatingKey: show.ratingKey,
    guid: guidOf(episode),
    type: "episode",
    title: episode.title,
    titleSort: episode.titleSort,
    grandparentKey: `/library/metadata/${show.ratingKey}`,
    parentKey: `/library/metadata/${season.ratingKey}`,
    grandparentTitle: show.title,
    parentTitle: season.title,
    contentRating: show.contentRating,
    summary: episode.summary,
    index: episode.index,
    parentIndex: season.index,
    year: episode.year,
    originallyAvailableAt: episode.originallyAvailableAt,
    duration: episode.duration,
    thumb: thumbOf(episode),
    art: artOf(show),
    parentThumb: thumbOf(season),
    grandparentThumb: thumbOf(show),
    grandparentArt: artOf(show),
    addedAt: episode.addedAt,
    updatedAt: episode.updatedAt,
    ...watchFields(episode),
    ...sectionFields(lib, episode),
    Media: mediaJson(episode, `/data/tv/${show.title}/${season.title}/${show.title} - ${code}`, detail),
    Director: personTags(episode.directors, "director"),
    Writer: personTags(episode.writers, "writer"),
  };
  if (detail && includes.markers) {
    // Inside the clip every title plays, so a player reaches them: the intro from 2 s to 8 s,
    // the credits over the clip's last 5 s.
    const clipEnd = CLIP_SECONDS * 1000;
    json.Marker = [
      { id: Number(episode.ratingKey) * 10 + 1, type: "intro", startTimeOffset: 2_000, endTimeOffset: 8_000 },
      { id: Number(episode.ratingKey) * 10 + 2, type: "credits", startTimeOffset: clipEnd - 5_000, endTimeOffset: clipEnd, final: true },
    ];
  }
  return json;
}

/** An item as a list shows it, or with `detail` as its own page does, with what `includes` asks. */
export function itemJson(lib: Library, item: Item, detail = false, includes = NO_INCLUDES): Json {
  return applyEdits(generatedJson(lib, item, detail, includes), item);
}

function generatedJson(lib: Library, item: Item, detail: boolean, includes: Includes): Json {
  switch (item.type) {
    case "movie":
      return movieJson(lib, item, detail, includes);
    case "show":
      return showJson(lib, item, detail, includes);
    case "season":
      return seasonJson(lib, item);
    case "episode":
      return episodeJson(lib, item, detail, includes);
  }
}

export function sectionJson(lib: Library, section: Section): Json {
  const changed = lib.contentChangedAt(section);
  return {
    allowSync: true,
    art: `/:/resources/${section.type}-fanart.jpg`,
    composite: `/library/sections/${section.id}/composite/${changed}`,
    filters: true,
    refreshing: section.refreshing ?? false,
    thumb: `/:/resources/${section.type}.png`,
    key: section.id,
    type: section.type,
    title: section.title,
    agent: section.agent,
    scanner: section.scanner,
    language: "en-US",
    uuid: section.uuid,
    updatedAt: changed,
    createdAt: section.createdAt,
    scannedAt: section.scannedAt,
    content: true,
    directory: true,
    contentChangedAt: changed,
    hidden: 0,
    Location: (section.locations ?? [section.location]).map((path, i) => ({ id: i === 0 ? Number(section.id) : Number(section.id) * 100 + i, path })),
  };
}

export type HubJsonInput = {
  identifier: string;
  title: string;
  type: string;
  context: string;
  items: Item[];
  total: number;
  style?: string;
};

export function hubJson(lib: Library, hub: HubJsonInput): Json {
  return {
    hubKey: `/library/metadata/${hub.items.map((i) => i.ratingKey).join(",")}`,
    key: `/hubs/items?identifier=${encodeURIComponent(hub.identifier)}`,
    title: hub.title,
    type: hub.type,
    hubIdentifier: hub.identifier,
    context: hub.context,
    size: hub.items.length,
    more: hub.total > hub.items.length,
    style: hub.style ?? "shelf",
    promoted: true,
    Metadata: hub.items.map((i) => itemJson(lib, i)),
  };
}
