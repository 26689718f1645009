// One fake Plex Media Server: its identity, token, generated library, and the routes of its API.
// It answers on one loopback listener per connection (local, remote, relay).
import { createHash, randomBytes } from "node:crypto";
import { route, sendJson, sendText, type Exchange, type Route } from "./http.ts";
import { hubByIdentifier, homeHubs, relatedHubs, sectionHubs, type Hub } from "./hubs.ts";
import { genreId, Library, type Item, type LibrarySize, type Section } from "./library.ts";
import { collectionByKey, collectionJson, itemFilter, libraryBrowseRoutes, sectionMetaJson } from "./library-browse.ts";
import { libraryEditRoutes } from "./library-edits.ts";
import { keepViewPosition, libraryWriteRoutes } from "./library-writes.ts";
import { ServerAdmin } from "./admin.ts";
import { newDownloadState } from "./media-downloads.ts";
import { newPlaybackState, playbackRoutes } from "./media-playback.ts";
import { themeRoutes } from "./media-theme.ts";
import { hubJson, includesOf, itemJson, sectionJson } from "./metadata.ts";
import { gradientPng } from "./png.ts";
import type { ConnectionKind, ServerSpec, UserSpec } from "./scenario.ts";
import * as W from "./words.ts";

export type Listener = { id: string; kind: ConnectionKind; port: number; uri: string; down: boolean };

const SERVER_VERSION_FALLBACK = "1.41.3.9314-a0bfb8370";

export class MediaServer {
  readonly machineIdentifier: string;
  /** The token the account service gives the home's admin: the owner's on an owned server. */
  readonly accessToken = `srv-${randomBytes(10).toString("hex")}`;
  /** Tokens of the other profiles, by user id: they reach the library but are no owner's. */
  private readonly profileTokens = new Map<number, string>();
  readonly library: Library;
  readonly admin: ServerAdmin;
  listeners: Listener[] = [];
  /** Playlists made through the API, and the user's star ratings by rating key. */
  readonly playlists: { ratingKey: string; title: string; items: string[] }[] = [];
  readonly userRatings = new Map<string, number>();
  readonly playback = newPlaybackState();
  /** The pace and faults of media downloads, set over the control API. */
  readonly downloads = newDownloadState();
  private readonly sortedLists = new Map<string, Item[]>();
  /** The server setting that lets its owner delete media files. */
  allowMediaDeletion = true;

  constructor(
    readonly spec: ServerSpec,
    size: LibrarySize,
    /** Whether an account token belongs to this server's owner (owned servers take it). */
    private readonly isOwnerToken: (token: string) => boolean,
  ) {
    this.machineIdentifier = createHash("sha1").update(`lumaret-fake-${spec.key}`).digest("hex");
    this.library = new Library({ ...size, ...spec.library });
    this.admin = new ServerAdmin(this.library, spec.name, (token) => this.isOwner(token));
  }

  /** The server's token for a user of the account: the admin's, or one of the profile's own. */
  tokenFor(user: UserSpec): string {
    if (user.admin) return this.accessToken;
    let token = this.profileTokens.get(user.id);
    if (!token) this.profileTokens.set(user.id, (token = `srv-${user.id}-${randomBytes(10).toString("hex")}`));
    return token;
  }

  accepts(token: string | undefined): boolean {
    if (!token) return false;
    return this.isOwner(token) || token === this.accessToken || [...this.profileTokens.values()].includes(token);
  }

  /** Whether a token is the owner's: the admin's server token or account token, on an owned server. */
  isOwner(token: string | undefined): boolean {
    if (!token || !this.spec.owned) return false;
    return token === this.accessToken || this.isOwnerToken(token);
  }

  routes(): Route[] {
    const lib = this.library;
    return [
      ...libraryBrowseRoutes(this),
      ...libraryEditRoutes(this, (item) => itemJson(lib, item, true)),
      ...libraryWriteRoutes(this),
      ...playbackRoutes(this.playback, () => this.accessToken, this.downloads, (key, time) => keepViewPosition(lib, key, time)),
      ...themeRoutes(),
      route("GET", /^\/identity$/, (ex) =>
        sendJson(ex, 200, { MediaContainer: { size: 0, apiVersion: "1.1.1", claimed: true, machineIdentifier: this.machineIdentifier, version: this.version } }),
      ),
      route("GET", /^\/$/, (ex) => sendJson(ex, 200, { MediaContainer: this.rootJson() })),
      route("GET", /^\/library\/sections$/, (ex) =>
        sendJson(ex, 200, { MediaContainer: { size: lib.sections.length, allowSync: false, title1: "Plex Library", Directory: lib.sections.map((s) => sectionJson(lib, s)) } }),
      ),
      route("GET", /^\/library\/sections\/(\d+)\/all$/, (ex, [id]) => this.withSection(ex, id, (s) => this.sectionAll(ex, s))),
      route("GET", /^\/library\/sections\/(\d+)\/genre$/, (ex, [id]) => this.withSection(ex, id, (s) => this.sectionGenres(ex, s))),
      route("GET", /^\/hubs$/, (ex) => this.sendHubs(ex, homeHubs(lib))),
      route("GET", /^\/hubs\/sections\/(\d+)$/, (ex, [id]) => {
        const hubs = sectionHubs(lib, id);
        return hubs ? this.sendHubs(ex, hubs) : notFound(ex);
      }),
      route("GET", /^\/hubs\/continueWatching\/items$/, (ex) => this.sendItems(ex, lib.continueWatching(), { hubIdentifier: "home.continue" })),
      route("GET", /^\/hubs\/sections\/(\d+)\/continueWatching\/items$/, (ex, [id]) =>
        this.withSection(ex, id, (s) => this.sendItems(ex, lib.continueWatching(s.id), this.sectionContainer(s))),
      ),
      route("GET", /^\/library\/onDeck$/, (ex) => this.sendItems(ex, lib.continueWatching(), { mixedParents: true })),
      route("GET", /^\/hubs\/items$/, (ex) => {
        const hub = hubByIdentifier(lib, ex.query.get("identifier") ?? "");
        return hub ? this.sendItems(ex, hub.list(), { hubIdentifier: hub.identifier, title1: hub.title }) : notFound(ex);
      }),
      route("GET", /^\/library\/metadata\/(\d+)$/, (ex, [key]) => {
        const collection = collectionByKey(lib, key);
        if (collection) return sendJson(ex, 200, { MediaContainer: { size: 1, librarySectionID: Number(collection.sectionId), Metadata: [collectionJson(collection)] } });
        this.withItem(ex, key, (item) =>
          sendJson(ex, 200, { MediaContainer: { size: 1, ...this.sectionContainer(lib.sectionById(item.sectionId)!), Metadata: [itemJson(lib, item, true, includesOf(ex.query))] } }),
        );
      }),
      route("GET", /^\/library\/metadata\/(\d+)\/children$/, (ex, [key]) => this.withItem(ex, key, (item) => this.children(ex, item))),
      route("GET", /^\/library\/metadata\/(\d+)\/allLeaves$/, (ex, [key]) =>
        this.withItem(ex, key, (item) =>
          item.type === "show" || item.type === "season" ? this.sendItems(ex, lib.leaves(item), { key: item.ratingKey, title2: item.title }) : notFound(ex),
        ),
      ),
      route("GET", /^\/library\/metadata\/(\d+)\/related$/, (ex, [key]) => this.withItem(ex, key, (item) => this.sendHubs(ex, relatedHubs(lib, item)))),
      route("GET", /^\/photo\/:\/transcode$/, (ex) => this.transcodePhoto(ex)),
      // Artwork addresses of the generated items answer the picture itself too.
      route("GET", /^\/library\/metadata\/\d+\/(thumb|art|clearLogo)\/\d+$/, (ex, [kind]) =>
        sendPng(ex, ex.path, kind === "art" ? 1280 : kind === "clearLogo" ? 600 : 480, kind === "art" ? 720 : kind === "clearLogo" ? 200 : 720),
      ),
      route("GET", /^\/library\/people\/\d+\/thumb$/, (ex) => sendPng(ex, ex.path, 240, 240)),
      route("GET", /^\/(:\/resources\/.+|library\/sections\/\d+\/composite\/\d+)$/, (ex) => sendPng(ex, ex.path, 400, 400)),
      ...this.admin.routes(),
    ];
  }

  private get version(): string {
    return this.admin.updater.installed ?? (this.spec.productVersion || SERVER_VERSION_FALLBACK);
  }

  private rootJson() {
    return {
      size: 3,
      allowCameraUpload: false,
      allowChannelAccess: true,
      allowSharing: this.spec.owned,
      allowSync: true,
      backgroundProcessing: true,
      certificate: false,
      companionProxy: true,
      countryCode: "usa",
      diagnostics: "logs,databases,streaminglogs",
      eventStream: true,
      friendlyName: this.spec.name,
      livetv: 0,
      machineIdentifier: this.machineIdentifier,
      musicAnalysis: 2,
      myPlex: true,
      myPlexMappingState: "mapped",
      myPlexSigninState: "ok",
      myPlexSubscription: true,
      myPlexUsername: "ada@example.com",
      offlineTranscode: 1,
      ownerFeatures: "",
      platform: this.spec.platform || "Linux",
      platformVersion: "6.1",
      pluginHost: true,
      readOnlyLibraries: false,
      streamingBrainABRVersion: 3,
      streamingBrainVersion: 2,
      sync: true,
      transcoderActiveVideoSessions: 0,
      transcoderAudio: true,
      transcoderLyrics: true,
      transcoderPhoto: true,
      transcoderSubtitles: true,
      transcoderVideo: true,
      transcoderVideoBitrates: "64,96,208,320,720,1500,2000,3000,4000,8000,10000,12000,20000",
      transcoderVideoQualities: "0,1,2,3,4,5,6,7,8,9,10,11,12",
      transcoderVideoResolutions: "128,128,160,240,320,480,768,720,720,1080,1080,1080,1080",
      updatedAt: 1_735_600_000,
      updater: true,
      version: this.version,
      voiceSearch: true,
      Directory: [
        { count: 1, key: "activities", title: "activities" },
        { count: 1, key: "hubs", title: "hubs" },
        { count: 1, key: "library", title: "library" },
      ],
    };
  }

  withSection(ex: Exchange, id: string, then: (section: Section) => void): void {
    const section = this.library.sectionById(id);
    return section ? then(section) : notFound(ex);
  }

  withItem(ex: Exchange, key: string, then: (item: Item) => void): void {
    const item = this.library.get(key);
    return item ? then(item) : notFound(ex);
  }

  sectionContainer(section: Section) {
    return { librarySectionID: Number(section.id), librarySectionTitle: section.title, librarySectionUUID: section.uuid };
  }

  /** Answers a MediaContainer of items, paged by X-Plex-Container-Start and -Size (query or header). */
  sendItems(ex: Exchange, items: Item[], extra: Record<string, unknown> = {}): void {
    const { start, size } = paging(ex);
    const page = items.slice(start, size === undefined ? undefined : start + size);
    ex.res.setHeader("X-Plex-Container-Start", String(start));
    ex.res.setHeader("X-Plex-Container-Total-Size", String(items.length));
    sendJson(ex, 200, {
      MediaContainer: { size: page.length, totalSize: items.length, offset: start, allowSync: true, ...extra, Metadata: page.map((i) => itemJson(this.library, i)) },
    });
  }

  sendHubs(ex: Exchange, hubs: Hub[]): void {
    const count = positiveInt(ex.query.get("count")) ?? 20;
    const json = hubs.map((h) => {
      const all = h.list();
      return hubJson(this.library, { ...h, items: all.slice(0, count), total: all.length });
    });
    sendJson(ex, 200, { MediaContainer: { size: json.length, allowSync: true, Hub: json } });
  }

  private children(ex: Exchange, item: Item): void {
    const lib = this.library;
    if (item.type === "show") {
      const seasons = item.seasons.map((k) => lib.get(k)!);
      return this.sendItems(ex, seasons, { key: item.ratingKey, parentTitle: item.title, parentYear: item.year, title1: lib.sectionById(item.sectionId)!.title, title2: item.title, viewGroup: "season", ...this.sectionContainer(lib.sectionById(item.sectionId)!) });
    }
    if (item.type === "season") {
      const show = lib.get(item.show)!;
      return this.sendItems(ex, item.episodes.map((k) => lib.get(k)!), { key: item.ratingKey, grandparentTitle: show.title, parentIndex: item.index, parentTitle: item.title, title1: show.title, title2: item.title, viewGroup: "episode", ...this.sectionContainer(lib.sectionById(item.sectionId)!) });
    }
    this.sendItems(ex, [], { key: item.ratingKey });
  }

  notFound(ex: Exchange): void {
    notFound(ex);
  }

  private sectionAll(ex: Exchange, section: Section): void {
    if (ex.query.get("includeMeta") === "1") return sendJson(ex, 200, { MediaContainer: sectionMetaJson(section, ex.query.get("type")) });
    this.sendItems(ex, this.sortedItems(section, ex.query), { ...this.sectionContainer(section), title1: section.title, viewGroup: section.type });
  }

  /**
   * The filtered, sorted list of a section page, kept for the next pages of the same list until
   * a write changes the library: a 50,000-title section is sorted once, not once per page.
   */
  private sortedItems(section: Section, query: URLSearchParams): Item[] {
    const list = [...query.entries()].filter(([k]) => !k.startsWith("X-Plex-Container-")).sort(([a], [b]) => a.localeCompare(b));
    const key = `${this.library.revision}|${section.id}|${JSON.stringify(list)}`;
    const kept = this.sortedLists.get(key);
    if (kept) return kept;
    let items = this.sectionItems(section, query);
    const sort = query.get("sort");
    if (sort) items = [...items].sort(comparatorOf(sort));
    if (this.sortedLists.size >= 16) this.sortedLists.delete(this.sortedLists.keys().next().value!);
    this.sortedLists.set(key, items);
    return items;
  }

  /** A section's items of the query's type (1 movies, 2 shows, 3 seasons, 4 episodes) that pass its filters. */
  sectionItems(section: Section, query: URLSearchParams): Item[] {
    const lib = this.library;
    const type = query.get("type") ?? (section.type === "movie" ? "1" : "2");
    let items: Item[];
    if (section.type === "movie" || type === "2") items = section.items;
    else if (type === "3") items = section.items.flatMap((s) => (s.type === "show" ? s.seasons.map((k) => lib.get(k)!) : []));
    else if (type === "4") items = section.items.flatMap((s) => (s.type === "show" ? lib.leaves(s) : []));
    else items = section.items;
    return items.filter(itemFilter(lib, query));
  }

  private sectionGenres(ex: Exchange, section: Section): void {
    const used = new Set(section.items.flatMap((i) => (i.type === "movie" || i.type === "show" ? i.genres : [])));
    const directory = [...used].sort((a, b) => W.GENRES[a].localeCompare(W.GENRES[b])).map((g) => ({
      fastKey: `/library/sections/${section.id}/all?genre=${genreId(g)}`, key: genreId(g), title: W.GENRES[g], type: "genre",
    }));
    sendJson(ex, 200, { MediaContainer: { size: directory.length, allowSync: false, Directory: directory } });
  }

  private transcodePhoto(ex: Exchange): void {
    const source = ex.query.get("url");
    if (!source) return sendText(ex, 400, "Missing url");
    const width = positiveInt(ex.query.get("width")) ?? 320;
    const height = positiveInt(ex.query.get("height")) ?? 320;
    sendPng(ex, source, width, height);
  }
}

function notFound(ex: Exchange): void {
  sendText(ex, 404, "Not Found", "text/html; charset=utf-8");
}

function sendPng(ex: Exchange, key: string, width: number, height: number): void {
  const png = gradientPng(key, width, height);
  ex.res.writeHead(200, { "Content-Type": "image/png", "Content-Length": png.length, "Cache-Control": "max-age=3600" });
  ex.res.end(ex.method === "HEAD" ? undefined : png);
}

function positiveInt(text: string | null | undefined): number | undefined {
  if (text === null || text === undefined || !/^\d+$/.test(text)) return undefined;
  return Number(text);
}

function paging(ex: Exchange): { start: number; size: number | undefined } {
  const start = positiveInt(ex.query.get("X-Plex-Container-Start") ?? ex.header("X-Plex-Container-Start")) ?? 0;
  const size = positiveInt(ex.query.get("X-Plex-Container-Size") ?? ex.header("X-Plex-Container-Size"));
  return { start, size };
}

function comparatorOf(sort: string): (a: Item, b: Item) => number {
  const [field, direction] = sort.split(":");
  const sign = direction === "desc" ? -1 : 1;
  const value = (item: Item): string | number => {
    const v = (item as Record<string, unknown>)[field];
    return typeof v === "number" || typeof v === "string" ? v : 0;
  };
  return (a, b) => {
    const x = value(a);
    const y = value(b);
    const order = typeof x === "number" && typeof y === "number" ? x - y : String(x).localeCompare(String(y));
    return sign * order || a.title.localeCompare(b.title);
  };
}
