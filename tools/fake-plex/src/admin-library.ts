// Library administration: scans, analysis, trash, deleting, creating and editing sections, the
// agents and scanners, the server's folder tree, and database maintenance.
import { randomBytes } from "node:crypto";
import type { Activities } from "./admin-activities.ts";
import { route, sendEmpty, sendJson, sendText, type Exchange, type Route } from "./http.ts";
import type { Library, Section } from "./library.ts";

/** The server's disk as the folder browser shows it. */
const FOLDERS = [
  "/data", "/data/movies", "/data/tv", "/data/music",
  "/media", "/media/disk1", "/media/disk1/Films", "/media/disk1/Films/Classics", "/media/disk1/Series", "/media/disk2", "/media/disk2/Documentaries",
  "/home", "/home/ada", "/home/ada/Videos",
];

const keyOf = (path: string) => `/services/browse/${Buffer.from(path).toString("base64url")}`;
const pathOfKey = (encoded: string) => Buffer.from(encoded, "base64url").toString("utf8");

function subfolders(parent: string) {
  const prefix = parent === "/" ? "/" : `${parent}/`;
  return FOLDERS.filter((p) => p.startsWith(prefix) && !p.slice(prefix.length).includes("/")).map((path) => ({
    key: keyOf(path), path, title: path.slice(prefix.length),
  }));
}

const AGENTS: Record<string, { identifier: string; name: string }[]> = {
  "1": [
    { identifier: "com.plexapp.agents.imdb", name: "Plex Movie (Legacy)" },
    { identifier: "tv.plex.agents.movie", name: "Plex Movie" },
    { identifier: "com.plexapp.agents.none", name: "Personal Media" },
  ],
  "2": [
    { identifier: "com.plexapp.agents.thetvdb", name: "TheTVDB" },
    { identifier: "tv.plex.agents.series", name: "Plex TV Series" },
    { identifier: "com.plexapp.agents.none", name: "Personal Media Shows" },
  ],
};
const SCANNERS: Record<string, string[]> = {
  "1": ["Plex Movie", "Plex Movie Scanner", "Plex Video Files Scanner"],
  "2": ["Plex TV Series", "Plex Series Scanner"],
};

export class LibraryAdmin {
  /** Trash emptied, per section id, for tests to read. */
  readonly trashEmptied: string[] = [];
  private readonly initial: Section[];

  constructor(private readonly lib: Library, private readonly activities: Activities, private readonly now: () => number = Date.now) {
    this.initial = lib.sections.map((s) => ({ ...s }));
  }

  reset(): void {
    this.lib.sections.splice(0, this.lib.sections.length, ...this.initial.map((s) => ({ ...s })));
    this.trashEmptied.length = 0;
  }

  private scan(section: Section, force: boolean): void {
    if (section.refreshing) return;
    section.refreshing = true;
    this.activities.start({
      type: "library.update.section", title: force ? `Refreshing ${section.title}` : `Scanning ${section.title}`, subtitle: section.title, cancellable: true,
      onEnd: (cancelled) => {
        section.refreshing = false;
        if (!cancelled) section.scannedAt = Math.floor(this.now() / 1000);
      },
    });
  }

  /** Reads and checks a library write: every field present, every folder on the server's disk. */
  private libraryFields(ex: Exchange, fields: string[]): Record<string, string> | string {
    const values: Record<string, string> = {};
    for (const field of fields) {
      const value = ex.query.get(field);
      if (value === null) return `missing ${field}`;
      values[field] = value;
    }
    const locations = ex.query.getAll("location");
    if (!values.name?.trim()) return "a library needs a name";
    if (!locations.length) return "a library needs a folder";
    const unknown = locations.find((l) => !FOLDERS.includes(l));
    if (unknown) return `no folder ${unknown}`;
    return values;
  }

  private withSection(ex: Exchange, id: string, then: (section: Section) => void): void {
    const section = this.lib.sectionById(id);
    return section ? then(section) : sendText(ex, 404, "Not Found");
  }

  routes(): Route[] {
    const lib = this.lib;
    return [
      route("GET", /^\/library\/sections\/all\/refresh$/, (ex) => {
        for (const s of lib.sections) this.scan(s, false);
        sendEmpty(ex, 200);
      }),
      route("GET", /^\/library\/sections\/(\d+)\/refresh$/, (ex, [id]) =>
        this.withSection(ex, id, (s) => {
          this.scan(s, ex.query.get("force") === "1");
          sendEmpty(ex, 200);
        }),
      ),
      route("DELETE", /^\/library\/sections\/(\d+)\/refresh$/, (ex, [id]) =>
        this.withSection(ex, id, (s) => {
          const scan = this.activities.list().find((a) => a.type === "library.update.section" && a.subtitle === s.title);
          if (scan) this.activities.cancel(scan.uuid);
          sendEmpty(ex, 200);
        }),
      ),
      route("PUT", /^\/library\/sections\/(\d+)\/emptyTrash$/, (ex, [id]) =>
        this.withSection(ex, id, (s) => {
          this.trashEmptied.push(s.id);
          sendEmpty(ex, 200);
        }),
      ),
      route("PUT", /^\/library\/sections\/(\d+)\/analyze$/, (ex, [id]) =>
        this.withSection(ex, id, (s) => {
          this.activities.start({ type: "media.analyze", title: `Analyzing ${s.title}`, subtitle: "Media analysis", cancellable: true });
          sendEmpty(ex, 200);
        }),
      ),
      route("DELETE", /^\/library\/sections\/(\d+)$/, (ex, [id]) =>
        this.withSection(ex, id, (s) => {
          lib.sections.splice(lib.sections.indexOf(s), 1);
          sendEmpty(ex, 200);
        }),
      ),
      route("POST", /^\/library\/sections$/, (ex) => {
        const fields = this.libraryFields(ex, ["name", "type", "agent", "scanner", "language"]);
        if (typeof fields === "string") return sendText(ex, 400, fields);
        if (fields.type !== "movie" && fields.type !== "show") return sendText(ex, 400, "type is movie or show");
        const media = fields.type === "movie" ? "1" : "2";
        if (!AGENTS[media].some((a) => a.identifier === fields.agent)) return sendText(ex, 400, `no agent ${fields.agent}`);
        if (!SCANNERS[media].includes(fields.scanner)) return sendText(ex, 400, `no scanner ${fields.scanner}`);
        const locations = ex.query.getAll("location");
        const id = String(Math.max(0, ...lib.sections.map((s) => Number(s.id))) + 1);
        const section: Section = {
          id, type: fields.type, title: fields.name, uuid: randomBytes(16).toString("hex"), agent: fields.agent, scanner: fields.scanner,
          location: locations[0], locations, createdAt: Math.floor(this.now() / 1000), scannedAt: 0, items: [],
        };
        lib.sections.push(section);
        this.scan(section, false);
        sendJson(ex, 201, { MediaContainer: { size: 1, Directory: [{ key: id, title: section.title, type: section.type }] } });
      }),
      route("PUT", /^\/library\/sections\/(\d+)$/, (ex, [id]) =>
        this.withSection(ex, id, (s) => {
          const fields = this.libraryFields(ex, ["name", "agent", "language"]);
          if (typeof fields === "string") return sendText(ex, 400, fields);
          s.title = fields.name;
          s.locations = ex.query.getAll("location");
          s.location = s.locations[0];
          sendEmpty(ex, 200);
        }),
      ),
      route("PUT", /^\/library\/clean\/bundles$/, (ex) => {
        this.activities.start({ type: "library.clean.bundles", title: "Cleaning bundles", subtitle: "Removing unused metadata", cancellable: false });
        sendEmpty(ex, 200);
      }),
      route("PUT", /^\/library\/optimize$/, (ex) => {
        this.activities.start({ type: "database.optimize", title: "Optimizing database", subtitle: "Compacting the library database", cancellable: false });
        sendEmpty(ex, 200);
      }),
      route("GET", /^\/system\/agents$/, (ex) => {
        const list = AGENTS[ex.query.get("mediaType") ?? ""] ?? [];
        sendJson(ex, 200, { MediaContainer: { size: list.length, Agent: list.map((a) => ({ ...a, hasPrefs: true, primary: true })) } });
      }),
      route("GET", /^\/system\/scanners\/(\d+)$/, (ex, [type]) => {
        const list = SCANNERS[type] ?? [];
        sendJson(ex, 200, { MediaContainer: { size: list.length, Scanner: list.map((name) => ({ name })) } });
      }),
      route("GET", /^\/services\/browse$/, (ex) => this.sendFolders(ex, "/")),
      route("GET", /^\/services\/browse\/([A-Za-z0-9_-]+)$/, (ex, [encoded]) => {
        const path = pathOfKey(encoded);
        return FOLDERS.includes(path) ? this.sendFolders(ex, path) : sendText(ex, 404, "Not Found");
      }),
    ];
  }

  private sendFolders(ex: Exchange, parent: string): void {
    const list = subfolders(parent);
    sendJson(ex, 200, { MediaContainer: { size: list.length, Path: list } });
  }
}
