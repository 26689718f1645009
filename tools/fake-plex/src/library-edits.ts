// What the metadata dialogs change, kept as a server keeps it: edited fields and their locks,
// tag lists, an applied match, chosen and uploaded artwork, and collections that exist once a
// title is added to them. Each edit overlays the generated title when it is answered.
import type { IncomingMessage } from "node:http";
import { route, sendEmpty, sendText, type Exchange, type Route } from "./http.ts";
import type { Item, Section } from "./library.ts";
import type { MediaServer } from "./media-server.ts";

type Json = Record<string, unknown>;

export type ItemEdits = {
  fields: Record<string, string>;
  locks: Record<string, boolean>;
  tags: Record<string, string[]>;
  images: Record<string, string>;
  guid?: string;
};

const EDITABLE = ["title", "titleSort", "originalTitle", "originallyAvailableAt", "contentRating", "studio", "tagline", "summary"];
/** Tag field -> the list it answers as. */
const TAG_LISTS: Record<string, string> = { genre: "Genre", collection: "Collection", label: "Label", director: "Director", writer: "Writer", country: "Country" };
const UPLOAD_LIMIT = 20 * 1000 * 1000;

const store = new WeakMap<Item, ItemEdits>();
const uploads = new Map<string, { type: string; body: Buffer }>();

export const editsOf = (item: Item): ItemEdits | undefined => store.get(item);

function editsFor(item: Item): ItemEdits {
  let edits = store.get(item);
  if (!edits) store.set(item, (edits = { fields: {}, locks: {}, tags: {}, images: {} }));
  return edits;
}

const tagTexts = (value: unknown): string[] => (Array.isArray(value) ? value.map((t) => String((t as Json).tag)) : []);

/** Lays a title's edits over its generated answer. */
export function applyEdits(json: Json, item: Item): Json {
  const edits = store.get(item);
  if (!edits) return json;
  for (const [key, value] of Object.entries(edits.fields)) json[key] = value;
  if (edits.fields.originallyAvailableAt) json.year = Number(edits.fields.originallyAvailableAt.slice(0, 4)) || json.year;
  for (const [field, tags] of Object.entries(edits.tags)) json[TAG_LISTS[field]] = tags.map((tag) => ({ tag }));
  for (const [kind, path] of Object.entries(edits.images)) json[kind] = path;
  if (edits.guid) json.guid = edits.guid;
  const locked = Object.entries(edits.locks).filter(([, on]) => on);
  if (locked.length) json.Field = locked.map(([name]) => ({ name, locked: true }));
  return json;
}

const madeCollectionKeys = new Map<string, string>();
const MADE_COLLECTION_BASE = 950_000;

/** The collections that titles were added to by name, beyond the generated ones; each keeps its key. */
export function userCollections(section: Section, generatedTitles: Set<string>): { ratingKey: string; title: string; items: Item[] }[] {
  const byTitle = new Map<string, Item[]>();
  for (const item of section.items) {
    for (const title of store.get(item)?.tags.collection ?? []) {
      if (generatedTitles.has(title)) continue;
      byTitle.set(title, [...(byTitle.get(title) ?? []), item]);
    }
  }
  return [...byTitle].map(([title, items]) => {
    const id = `${section.id}/${title}`;
    if (!madeCollectionKeys.has(id)) madeCollectionKeys.set(id, String(MADE_COLLECTION_BASE + madeCollectionKeys.size));
    return { ratingKey: madeCollectionKeys.get(id)!, title, items };
  });
}

/** Applies one edit query; the tag removal list is split on commas, then each tag decoded. */
function applyEditQuery(item: Item, query: URLSearchParams, currentJson: Json): void {
  const edits = editsFor(item);
  for (const key of EDITABLE) {
    const value = query.get(`${key}.value`);
    if (value !== null) edits.fields[key] = value;
  }
  for (const [field, list] of Object.entries(TAG_LISTS)) {
    const added = [...query.keys()].filter((k) => new RegExp(`^${field}\\[\\d+\\]\\.tag\\.tag$`).test(k)).map((k) => query.get(k)!);
    const removalText = query.get(`${field}[].tag.tag-`);
    if (!added.length && removalText === null) continue;
    const removed = removalText ? removalText.split(",").map((t) => decodeURIComponent(t)) : [];
    const current = edits.tags[field] ?? tagTexts(currentJson[list]);
    const kept = current.filter((t) => !removed.includes(t));
    edits.tags[field] = [...kept, ...added.filter((t) => !kept.includes(t))];
  }
  for (const [key, value] of query) {
    const m = /^([A-Za-z]+)\.locked$/.exec(key);
    if (m) edits.locks[m[1]] = value === "1";
  }
}

async function readBytes(req: IncomingMessage, limit: number): Promise<Buffer | null> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size > limit) return null;
    chunks.push(chunk as Buffer);
  }
  return Buffer.concat(chunks);
}

export function libraryEditRoutes(server: MediaServer, itemJsonOf: (item: Item) => Json): Route[] {
  const now = () => Math.floor(Date.now() / 1000);
  const owned = (ex: Exchange, key: string, then: (item: Item) => void | Promise<void>) => {
    if (!server.spec.owned) return sendText(ex, 403, "Forbidden");
    return server.withItem(ex, key, then);
  };
  const changed = (ex: Exchange, item: Item) => {
    item.updatedAt = now();
    server.library.revision++;
    ex.mutation = true;
    sendEmpty(ex, 200);
  };
  return [
    route("PUT", /^\/library\/sections\/(\d+)\/all$/, (ex, [sectionId]) => {
      const id = ex.query.get("id");
      if (!id) return sendText(ex, 400, "Bad Request");
      return owned(ex, id, (item) => {
        if (item.sectionId !== sectionId) return sendText(ex, 400, "Bad Request");
        applyEditQuery(item, ex.query, itemJsonOf(item));
        changed(ex, item);
      });
    }),
    route("PUT", /^\/library\/metadata\/(\d+)\/match$/, (ex, [key]) =>
      owned(ex, key, (item) => {
        const guid = ex.query.get("guid");
        if (!guid) return sendText(ex, 400, "Bad Request");
        const edits = editsFor(item);
        edits.guid = guid;
        if (ex.query.get("name")) edits.fields.title = ex.query.get("name")!;
        changed(ex, item);
      }),
    ),
    route("PUT", /^\/library\/metadata\/(\d+)\/(poster|art|clearLogo)$/, (ex, [key, kind]) =>
      owned(ex, key, (item) => {
        const url = ex.query.get("url");
        if (!url) return sendText(ex, 400, "Bad Request");
        editsFor(item).images[kind === "poster" ? "thumb" : kind] = url;
        changed(ex, item);
      }),
    ),
    route("POST", /^\/library\/metadata\/(\d+)\/(posters|arts|clearLogos)$/, (ex, [key, list]) =>
      owned(ex, key, async (item) => {
        const body = await readBytes(ex.req, UPLOAD_LIMIT);
        if (body === null) return sendText(ex, 413, "Request Entity Too Large");
        if (body.length === 0) return sendText(ex, 400, "Bad Request");
        const path = `/library/metadata/${item.ratingKey}/file/upload-${uploads.size + 1}`;
        uploads.set(path, { type: String(ex.req.headers["content-type"] ?? "application/octet-stream"), body });
        editsFor(item).images[list === "posters" ? "thumb" : list === "arts" ? "art" : "clearLogo"] = path;
        changed(ex, item);
      }),
    ),
    route("GET", /^\/library\/metadata\/\d+\/file\/upload-\d+$/, (ex) => {
      const upload = uploads.get(ex.path);
      if (!upload) return server.notFound(ex);
      ex.res.writeHead(200, { "Content-Type": upload.type, "Content-Length": upload.body.length });
      ex.res.end(ex.method === "HEAD" ? undefined : upload.body);
    }),
  ];
}

/** The uploaded bytes at a path, for the tests. */
export const uploadAt = (path: string) => uploads.get(path)?.body;
