// The library's write calls: watch state, ratings, Continue Watching, the management actions,
// and playlists (metadata edits are library-edits.ts's). Each one that succeeds changes the library as a server would and
// is marked as a mutation in the request log. Management needs the server's owner, as on Plex.
import { sendEmpty, sendJson, sendText, route, type Exchange, type Route } from "./http.ts";
import type { Item, Library } from "./library.ts";
import type { MediaServer } from "./media-server.ts";

const LIBRARY_IDENTIFIER = "com.plexapp.plugins.library";
const now = () => Math.floor(Date.now() / 1000);

function setWatched(lib: Library, item: Item, watched: boolean): void {
  lib.hiddenFromContinue.delete(item.ratingKey);
  const leaves = item.type === "show" || item.type === "season" ? lib.leaves(item) : item.type === "movie" || item.type === "episode" ? [item] : [];
  for (const leaf of leaves) {
    leaf.viewCount = watched ? Math.max(1, leaf.viewCount + 1) : 0;
    leaf.viewOffset = 0;
    leaf.lastViewedAt = watched ? now() : 0;
    leaf.updatedAt = now();
  }
}

/**
 * A timeline report's position, kept as the title's viewing position until a later report or a
 * scrobble; from 90 % on the title counts as watched, which the scrobble records.
 */
export function keepViewPosition(lib: Library, ratingKey: string, timeMs: number): void {
  const item = lib.get(ratingKey);
  if (!item || (item.type !== "movie" && item.type !== "episode") || !Number.isFinite(timeMs) || timeMs < 0) return;
  if (timeMs >= item.duration * 0.9) return;
  lib.hiddenFromContinue.delete(item.ratingKey);
  item.viewOffset = Math.round(timeMs);
  item.lastViewedAt = now();
  item.updatedAt = now();
  lib.revision++;
}

/** Takes an item out of the library: a show with its seasons and episodes, a season with its episodes. */
function remove(lib: Library, item: Item): void {
  const gone = item.type === "show" ? [item, ...item.seasons.map((k) => lib.get(k)!), ...lib.leaves(item)] : item.type === "season" ? [item, ...lib.leaves(item)] : [item];
  for (const g of gone) lib.items.delete(g.ratingKey);
  const section = lib.sectionById(item.sectionId)!;
  if (item.type === "movie" || item.type === "show") section.items.splice(section.items.indexOf(item), 1);
  if (item.type === "season") {
    const show = lib.get(item.show);
    if (show?.type === "show") show.seasons = show.seasons.filter((k) => k !== item.ratingKey);
  }
  if (item.type === "episode") {
    const season = lib.get(item.season);
    if (season?.type === "season") season.episodes = season.episodes.filter((k) => k !== item.ratingKey);
  }
}

/** A write answered: 200 with an empty body, marked as a change in the log. */
function changed(ex: Exchange, lib: Library): void {
  lib.revision++;
  ex.mutation = true;
  sendEmpty(ex, 200);
}

export function libraryWriteRoutes(server: MediaServer): Route[] {
  const lib = server.library;
  /** The item of the `key` query, for the calls that name the library by identifier. */
  const keyed = (ex: Exchange, keyName: string, then: (item: Item) => void) => {
    if (keyName !== "ratingKey" && ex.query.get("identifier") !== LIBRARY_IDENTIFIER) return sendText(ex, 400, "Bad Request");
    const key = ex.query.get(keyName);
    if (!key) return sendText(ex, 400, "Bad Request");
    server.withItem(ex, key, then);
  };
  /** Management calls: only the owner may make them. */
  const managed = (ex: Exchange, key: string, then: (item: Item) => void) => {
    if (!server.isOwner(ex.token())) return sendText(ex, 403, "Forbidden");
    server.withItem(ex, key, then);
  };
  return [
    route("GET", /^\/:\/scrobble$/, (ex) => keyed(ex, "key", (item) => (setWatched(lib, item, true), changed(ex, lib)))),
    route("GET", /^\/:\/unscrobble$/, (ex) => keyed(ex, "key", (item) => (setWatched(lib, item, false), changed(ex, lib)))),
    // Where a player stopped: the title is then in progress, as after a timeline report.
    route("GET", /^\/:\/progress$/, (ex) =>
      keyed(ex, "key", (item) => {
        const time = Number(ex.query.get("time"));
        if (item.type !== "movie" && item.type !== "episode") return sendText(ex, 400, "Bad Request");
        if (!Number.isInteger(time) || time < 0 || time > item.duration) return sendText(ex, 400, "Bad Request");
        lib.hiddenFromContinue.delete(item.ratingKey);
        item.viewOffset = time;
        item.lastViewedAt = now();
        item.updatedAt = now();
        changed(ex, lib);
      }),
    ),
    route("PUT", /^\/:\/rate$/, (ex) =>
      keyed(ex, "key", (item) => {
        const rating = Number(ex.query.get("rating"));
        if (!Number.isFinite(rating) || rating < -1 || rating > 10) return sendText(ex, 400, "Bad Request");
        server.userRatings.set(item.ratingKey, rating);
        changed(ex, lib);
      }),
    ),
    route("PUT", /^\/actions\/removeFromContinueWatching$/, (ex) =>
      keyed(ex, "ratingKey", (item) => {
        lib.hiddenFromContinue.add(item.ratingKey);
        changed(ex, lib);
      }),
    ),
    route("PUT", /^\/library\/metadata\/(\d+)\/(refresh|analyze|unmatch|split)$/, (ex, [key, action]) =>
      managed(ex, key, (item) => {
        if (action === "split" && item.type !== "movie") return sendText(ex, 400, "Bad Request");
        item.updatedAt = now();
        changed(ex, lib);
      }),
    ),
    route("DELETE", /^\/library\/metadata\/(\d+)$/, (ex, [key]) =>
      managed(ex, key, (item) => {
        if (!server.allowMediaDeletion) return sendText(ex, 403, "Forbidden");
        remove(lib, item);
        changed(ex, lib);
      }),
    ),
    route("POST", /^\/playlists$/, (ex) => {
      const title = ex.query.get("title");
      const item = playlistItem(server, ex.query.get("uri"));
      if (!title || ex.query.get("type") !== "video" || !item) return sendText(ex, 400, "Bad Request");
      const playlist = { ratingKey: String(800_000 + server.playlists.length), title, items: [item.ratingKey] };
      server.playlists.push(playlist);
      lib.revision++;
      ex.mutation = true;
      sendJson(ex, 200, { MediaContainer: { size: 1, Metadata: [{ ratingKey: playlist.ratingKey, type: "playlist", title, leafCount: 1 }] } });
    }),
    route("PUT", /^\/playlists\/(\d+)\/items$/, (ex, [key]) => {
      const playlist = server.playlists.find((p) => p.ratingKey === key);
      if (!playlist) return server.notFound(ex);
      const item = playlistItem(server, ex.query.get("uri"));
      if (!item) return sendText(ex, 400, "Bad Request");
      playlist.items.push(item.ratingKey);
      changed(ex, lib);
    }),
  ];
}

/** The item named by a playlist uri: server://<this machine>/com.plexapp.plugins.library/library/metadata/<key>. */
function playlistItem(server: MediaServer, uri: string | null): Item | undefined {
  const m = /^server:\/\/([0-9a-f]+)\/com\.plexapp\.plugins\.library\/library\/metadata\/(\d+)$/.exec(uri ?? "");
  return m && m[1] === server.machineIdentifier ? server.library.get(m[2]) : undefined;
}
