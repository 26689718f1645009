// A Media Server's library, generated from a seed: movies, and shows with seasons and episodes,
// with genres, people, media facts and a watch state (some titles watched, some in progress).
import { seededRandom, type Random } from "./random.ts";
import * as W from "./words.ts";

/** `versions`: how many movies, the first made, have a second version of their own. */
export type LibrarySize = { seed: number; movies: number; shows: number; seasons: number; episodes: number; versions: number };

export const DEFAULT_SIZE: LibrarySize = { seed: 7, movies: 48, shows: 12, seasons: 3, episodes: 8, versions: 0 };

/** Times are fixed so that a seed always gives the same answers: seconds since 1970. */
export const BASE_TIME = 1_735_689_600; // 2025-01-01
const DAY = 86_400;

export type Person = { id: number; tag: string; thumb: string };
export type CastMember = Person & { role: string };
export type MediaFacts = {
  mediaId: number;
  partId: number;
  resolution: "720" | "1080" | "4k";
  videoCodec: "h264" | "hevc";
  audioCodec: "aac" | "eac3" | "truehd";
  audioChannels: number;
  container: "mkv" | "mp4";
  bitrate: number;
  hdr: boolean;
};
type Common = {
  ratingKey: string;
  sectionId: string;
  title: string;
  titleSort: string;
  summary: string;
  addedAt: number;
  updatedAt: number;
};
type Watch = { viewCount: number; viewOffset: number; lastViewedAt: number };
export type Movie = Common & Watch & {
  type: "movie";
  year: number;
  originallyAvailableAt: string;
  duration: number;
  contentRating: string;
  studio: string;
  tagline: string;
  genres: number[];
  directors: Person[];
  writers: Person[];
  cast: CastMember[];
  country: string;
  audienceRating: number;
  rating: number;
  media: MediaFacts;
  /** A second version of the same film, after `media`. */
  secondVersion?: MediaFacts;
};
export type Show = Common & {
  type: "show";
  year: number;
  originallyAvailableAt: string;
  contentRating: string;
  studio: string;
  genres: number[];
  cast: CastMember[];
  audienceRating: number;
  seasons: string[];
};
export type Season = Common & { type: "season"; index: number; show: string; episodes: string[] };
export type Episode = Common & Watch & {
  type: "episode";
  index: number;
  season: string;
  show: string;
  year: number;
  originallyAvailableAt: string;
  duration: number;
  directors: Person[];
  writers: Person[];
  media: MediaFacts;
};
export type Item = Movie | Show | Season | Episode;

export type Section = {
  id: string;
  type: "movie" | "show";
  title: string;
  uuid: string;
  agent: string;
  scanner: string;
  location: string;
  /** Every folder, once an administrator has set them; `location` alone until then. */
  locations?: string[];
  /** While a scan runs. */
  refreshing?: boolean;
  createdAt: number;
  scannedAt: number;
  /** Top-level titles: movies, or shows. */
  items: (Movie | Show)[];
};

/** Media and part ids of second versions, apart from the generated ones. */
export const SECOND_VERSION_BASE = 500_000;

export const genreId = (index: number) => String(100 + index);

export class Library {
  readonly sections: Section[];
  readonly items = new Map<string, Item>();
  private readonly rnd: Random;
  private nextKey = 1000;
  private nextMedia = 1;
  private readonly people: Person[] = [];
  private readonly usedTitles = new Set<string>();
  /** Counts the writes that changed the library, so kept lists know when they are stale. */
  revision = 0;
  /** Titles taken out of Continue Watching by the user, until they are watched again. */
  readonly hiddenFromContinue = new Set<string>();

  constructor(readonly size: LibrarySize) {
    this.rnd = seededRandom(size.seed);
    for (const given of W.GIVEN_NAMES)
      for (const family of W.FAMILY_NAMES) {
        const id = 5000 + this.people.length;
        this.people.push({ id, tag: `${given} ${family}`, thumb: `/library/people/${id}/thumb` });
      }
    this.sections = [
      this.section("1", "movie", "Movies", "tv.plex.agents.movie", "Plex Movie", "/data/movies"),
      this.section("2", "show", "TV Shows", "tv.plex.agents.series", "Plex TV Series", "/data/tv"),
    ];
    for (let i = 0; i < size.movies; i++) this.addMovie();
    for (let i = 0; i < size.shows; i++) this.addShow();
  }

  get(ratingKey: string): Item | undefined {
    return this.items.get(ratingKey);
  }

  private section(id: string, type: Section["type"], title: string, agent: string, scanner: string, location: string): Section {
    return {
      id, type, title, agent, scanner, location,
      uuid: `${this.hex(8)}-${this.hex(4)}-4${this.hex(3)}-a${this.hex(3)}-${this.hex(12)}`,
      createdAt: BASE_TIME - 400 * DAY,
      scannedAt: BASE_TIME - DAY,
      items: [],
    };
  }

  sectionById(id: string): Section | undefined {
    return this.sections.find((s) => s.id === id);
  }

  /** The newest change of a section, as a library poll sees it. */
  contentChangedAt(section: Section): number {
    return section.items.reduce((newest, item) => Math.max(newest, item.updatedAt), section.createdAt);
  }

  /** Every episode of a show or a season, in order. */
  leaves(item: Show | Season): Episode[] {
    const seasons = item.type === "show" ? item.seasons.map((k) => this.items.get(k) as Season) : [item];
    return seasons.flatMap((s) => s.episodes.map((k) => this.items.get(k) as Episode));
  }

  /** The first episode of a show that is not watched, for a show that has been started. */
  onDeck(show: Show): Episode | undefined {
    const leaves = this.leaves(show);
    if (!leaves.some((e) => e.viewCount > 0 || e.viewOffset > 0)) return undefined;
    return leaves.find((e) => e.viewCount === 0);
  }

  /** Titles to continue, newest first: movies and episodes in progress, and next episodes. */
  continueWatching(sectionId?: string): (Movie | Episode)[] {
    const list: (Movie | Episode)[] = [];
    for (const section of this.sections) {
      if (sectionId !== undefined && section.id !== sectionId) continue;
      for (const item of section.items) {
        if (item.type === "movie" && item.viewOffset > 0) list.push(item);
        if (item.type === "show") {
          const next = this.onDeck(item);
          if (next) list.push(next);
        }
      }
    }
    return list.filter((item) => !this.hiddenFromContinue.has(item.ratingKey)).sort((a, b) => this.lastViewed(b) - this.lastViewed(a));
  }

  /** When an item (or, for an episode, its show) was last watched. */
  lastViewed(item: Movie | Episode): number {
    if (item.type === "movie") return item.lastViewedAt;
    return this.leaves(this.items.get(item.show) as Show).reduce((t, e) => Math.max(t, e.lastViewedAt), 0);
  }

  private hex(n: number): string {
    let s = "";
    for (let i = 0; i < n; i++) s += this.rnd.int(0, 15).toString(16);
    return s;
  }

  private key(): string {
    return String(this.nextKey++);
  }

  private uniqueTitle(): string {
    const base = `${this.rnd.chance(0.35) ? "The " : ""}${this.rnd.pick(W.ADJECTIVES)} ${this.rnd.pick(W.NOUNS)}`;
    let title = base;
    for (let n = 2; this.usedTitles.has(title); n++) title = `${base} ${n}`;
    this.usedTitles.add(title);
    return title;
  }

  private date(year: number): string {
    const month = this.rnd.int(1, 12);
    const day = this.rnd.int(1, 28);
    return `${year}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
  }

  private genres(): number[] {
    const first = this.rnd.int(0, W.GENRES.length - 1);
    const second = (first + this.rnd.int(1, W.GENRES.length - 1)) % W.GENRES.length;
    return this.rnd.chance(0.6) ? [first, second] : [first];
  }

  private persons(count: number): Person[] {
    const chosen = new Map<number, Person>();
    while (chosen.size < count) {
      const p = this.rnd.pick(this.people);
      chosen.set(p.id, p);
    }
    return [...chosen.values()];
  }

  private cast(): CastMember[] {
    return this.persons(this.rnd.int(3, 8)).map((p) => ({
      ...p,
      role: `${this.rnd.pick(W.GIVEN_NAMES)} ${this.rnd.pick(W.FAMILY_NAMES)}`,
    }));
  }

  private media(): MediaFacts {
    const resolution = this.rnd.pick(["720", "1080", "1080", "4k"] as const);
    const videoCodec = resolution === "4k" ? "hevc" : this.rnd.pick(["h264", "hevc"] as const);
    const audioCodec = this.rnd.pick(["aac", "eac3", "truehd"] as const);
    const id = this.nextMedia++;
    return {
      mediaId: id,
      partId: id,
      resolution,
      videoCodec,
      audioCodec,
      audioChannels: audioCodec === "aac" ? 2 : audioCodec === "eac3" ? 6 : 8,
      container: this.rnd.pick(["mkv", "mkv", "mp4"] as const),
      bitrate: { "720": 3500, "1080": 9000, "4k": 38000 }[resolution] + this.rnd.int(0, 999),
      hdr: resolution === "4k" && this.rnd.chance(0.7),
    };
  }

  /** Made without the generator, so that asking for versions leaves every other title as it was. */
  private secondVersion(first: MediaFacts): MediaFacts {
    const id = SECOND_VERSION_BASE + first.mediaId;
    const resolution = first.resolution === "720" ? "1080" : "720";
    return {
      mediaId: id, partId: id, resolution, videoCodec: "h264", audioCodec: "aac", audioChannels: 2, container: "mp4",
      bitrate: resolution === "720" ? 3200 : 8400, hdr: false,
    };
  }

  private watch(durationMs: number, chanceWatched: number, chanceInProgress: number): Watch {
    const roll = this.rnd.next();
    const lastViewedAt = BASE_TIME - this.rnd.int(1, 90) * DAY + this.rnd.int(0, DAY);
    if (roll < chanceWatched) return { viewCount: this.rnd.int(1, 3), viewOffset: 0, lastViewedAt };
    if (roll < chanceWatched + chanceInProgress)
      return { viewCount: 0, viewOffset: Math.round(durationMs * (0.1 + 0.7 * this.rnd.next())), lastViewedAt };
    return { viewCount: 0, viewOffset: 0, lastViewedAt: 0 };
  }

  private addMovie(): void {
    const section = this.sections[0];
    const title = this.uniqueTitle();
    const year = this.rnd.int(1972, 2024);
    const duration = this.rnd.int(82, 168) * 60_000;
    const addedAt = BASE_TIME - this.rnd.int(0, 720) * DAY - this.rnd.int(0, DAY);
    const movie: Movie = {
      type: "movie",
      ratingKey: this.key(),
      sectionId: section.id,
      title,
      titleSort: title.replace(/^The /, ""),
      summary: `${this.rnd.pick(W.SUMMARY_PARTS)} ${this.rnd.pick(W.SUMMARY_PARTS)}`,
      tagline: `${this.rnd.pick(W.ADJECTIVES)} hearts. ${this.rnd.pick(W.NOUNS)} dreams.`,
      addedAt,
      updatedAt: addedAt + this.rnd.int(0, 30) * DAY,
      year,
      originallyAvailableAt: this.date(year),
      duration,
      contentRating: this.rnd.pick(W.MOVIE_RATINGS),
      studio: this.rnd.pick(W.STUDIOS),
      genres: this.genres(),
      directors: this.persons(1),
      writers: this.persons(this.rnd.int(1, 2)),
      cast: this.cast(),
      country: this.rnd.pick(W.COUNTRIES),
      audienceRating: this.rnd.int(25, 99) / 10,
      rating: this.rnd.int(20, 100) / 10,
      media: this.media(),
      ...this.watch(duration, 0.15, 0.1),
    };
    if (section.items.length < this.size.versions) movie.secondVersion = this.secondVersion(movie.media);
    this.items.set(movie.ratingKey, movie);
    section.items.push(movie);
  }

  private addShow(): void {
    const section = this.sections[1];
    const title = this.uniqueTitle();
    const year = this.rnd.int(1995, 2023);
    const addedAt = BASE_TIME - this.rnd.int(0, 720) * DAY - this.rnd.int(0, DAY);
    const show: Show = {
      type: "show",
      ratingKey: this.key(),
      sectionId: section.id,
      title,
      titleSort: title.replace(/^The /, ""),
      summary: `${this.rnd.pick(W.SUMMARY_PARTS)} ${this.rnd.pick(W.SUMMARY_PARTS)}`,
      addedAt,
      updatedAt: addedAt,
      year,
      originallyAvailableAt: this.date(year),
      contentRating: this.rnd.pick(W.TV_RATINGS),
      studio: this.rnd.pick(W.STUDIOS),
      genres: this.genres(),
      cast: this.cast(),
      audienceRating: this.rnd.int(40, 99) / 10,
      seasons: [],
    };
    this.items.set(show.ratingKey, show);
    section.items.push(show);

    const started = this.rnd.chance(0.4);
    const seasonCount = this.rnd.int(1, Math.max(1, this.size.seasons));
    let watchedLeft = -1;
    for (let s = 1; s <= seasonCount; s++) {
      const season: Season = {
        type: "season",
        ratingKey: this.key(),
        sectionId: section.id,
        title: `Season ${s}`,
        titleSort: `Season ${s}`,
        summary: "",
        addedAt: addedAt + s * 30 * DAY,
        updatedAt: addedAt + s * 30 * DAY,
        index: s,
        show: show.ratingKey,
        episodes: [],
      };
      this.items.set(season.ratingKey, season);
      show.seasons.push(season.ratingKey);
      const count = this.rnd.int(Math.ceil(this.size.episodes / 2), Math.max(1, this.size.episodes));
      if (started && watchedLeft < 0) watchedLeft = this.rnd.int(1, count * seasonCount - 1);
      for (let e = 1; e <= count; e++) {
        const duration = this.rnd.int(22, 58) * 60_000;
        const airYear = Math.min(2024, year + s - 1);
        const watched = started && watchedLeft-- > 0;
        const episode: Episode = {
          type: "episode",
          ratingKey: this.key(),
          sectionId: section.id,
          title: `${this.rnd.pick(W.ADJECTIVES)} ${this.rnd.pick(W.NOUNS)}`,
          titleSort: "",
          summary: this.rnd.pick(W.SUMMARY_PARTS),
          addedAt: season.addedAt + e * DAY,
          updatedAt: season.addedAt + e * DAY,
          index: e,
          season: season.ratingKey,
          show: show.ratingKey,
          year: airYear,
          originallyAvailableAt: this.date(airYear),
          duration,
          directors: this.persons(1),
          writers: this.persons(1),
          media: this.media(),
          viewCount: watched ? 1 : 0,
          viewOffset: 0,
          lastViewedAt: watched ? BASE_TIME - this.rnd.int(1, 60) * DAY : 0,
        };
        episode.titleSort = episode.title;
        this.items.set(episode.ratingKey, episode);
        season.episodes.push(episode.ratingKey);
        show.updatedAt = Math.max(show.updatedAt, episode.addedAt);
      }
    }
  }
}
