import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { control, json, serverToken, uri, useFake } from "./helpers.ts";

const fake = useFake({ library: { seed: 5, movies: 60, shows: 6 } });
const call = (path: string, method = "GET", server = "home") =>
  json(`${uri(fake(), `${server}.local`)}${path}`, { method, headers: { "X-Plex-Token": serverToken(fake(), server), Accept: "application/json" } });
const get = async (path: string) => {
  const { status, body } = await call(path);
  assert.equal(status, 200, path);
  return body.MediaContainer;
};

describe("browsing a section", () => {
  test("definitions name every filter and sort, and each filter's key lists its options", async () => {
    const meta = (await get("/library/sections/1/all?includeMeta=1&X-Plex-Container-Size=0&type=1")).Meta.Type[0];
    assert.deepEqual(
      meta.Filter.map((f: any) => [f.filter, f.filterType]),
      [["genre", "string"], ["unwatched", "boolean"], ["inProgress", "boolean"], ["hdr", "boolean"], ["year", "integer"], ["decade", "integer"],
        ["contentRating", "string"], ["collection", "string"], ["studio", "string"], ["country", "string"], ["resolution", "string"]],
    );
    assert.equal(meta.Sort[1].defaultDirection, "desc");
    for (const filter of meta.Filter.filter((f: any) => f.filterType !== "boolean")) {
      const options = (await get(filter.key)).Directory;
      assert.ok(options.length > 0, filter.filter);
      const [first] = options;
      const page = await get(`/library/sections/1/all?type=1&${filter.filter}=${encodeURIComponent(first.key)}`);
      assert.ok(page.totalSize > 0 && page.totalSize < 60, `${filter.filter}=${first.key} narrows the section`);
    }
    const decades = (await get("/library/sections/1/decade?type=1")).Directory;
    assert.match(decades[0].title, /^\d{4}s$/);
  });

  test("first characters count the filtered titles by letter, with digits and marks under #", async () => {
    const all = await get("/library/sections/1/all?type=1&sort=titleSort:asc");
    const letters = (await get("/library/sections/1/firstCharacter?type=1")).Directory;
    assert.equal(letters.reduce((n: number, l: any) => n + l.size, 0), all.totalSize);
    assert.equal(letters[0].key, all.Metadata[0].titleSort[0].toUpperCase());
    const unwatched = await get("/library/sections/1/all?type=1&unwatched=1");
    const unwatchedLetters = (await get("/library/sections/1/firstCharacter?type=1&unwatched=1")).Directory;
    assert.equal(unwatchedLetters.reduce((n: number, l: any) => n + l.size, 0), unwatched.totalSize);
  });

  test("collections list, open and show their titles", async () => {
    const collections = (await get("/library/sections/1/collections?includeCollections=1&sort=titleSort:asc")).Metadata;
    assert.ok(collections.length > 0 && collections.every((c: any) => c.type === "collection"));
    const { ratingKey, childCount } = collections.find((c: any) => c.childCount > 0);
    assert.equal((await get(`/library/metadata/${ratingKey}`)).Metadata[0].type, "collection");
    assert.equal((await get(`/library/collections/${ratingKey}/children`)).Metadata.length, childCount);
  });

  test("section hubs: a hub of titles in progress, and titles that name their section", async () => {
    const movieHubs = (await get("/hubs/sections/1")).Hub;
    const viewed = movieHubs.find((h: any) => h.hubIdentifier === "movie.recentlyviewed.1");
    const continuing = new Set((await get("/hubs/sections/1/continueWatching/items")).Metadata.map((m: any) => m.ratingKey));
    assert.ok(viewed.Metadata.length > 0 && viewed.Metadata.every((m: any) => continuing.has(m.ratingKey)));
    assert.ok(movieHubs.some((h: any) => h.title === "Top Rated in Movies"));
    assert.ok((await get("/hubs/sections/2")).Hub.some((h: any) => h.title === "Top Rated in TV Shows"));
  });

  test("a movie's details carry its trailer", async () => {
    const [movie] = (await get("/library/sections/1/all?type=1&X-Plex-Container-Size=1")).Metadata;
    const [extra] = (await get(`/library/metadata/${movie.ratingKey}?includeExtras=1`)).Metadata[0].Extras.Metadata;
    assert.deepEqual([extra.type, extra.subtype, extra.Media.length], ["clip", "trailer", 1]);
  });

  test("search answers title hubs, people as directories, and collections", async () => {
    const [movie] = (await get("/library/sections/1/all?type=1&X-Plex-Container-Size=1")).Metadata;
    const word = movie.title.split(" ").at(-1).toLowerCase();
    const hubs = (await get(`/hubs/search?query=${word}&limit=30&includeCollections=1`)).Hub;
    assert.deepEqual(hubs.map((h: any) => h.type), ["movie", "show", "episode", "actor", "collection"]);
    assert.ok(hubs[0].Metadata.some((m: any) => m.ratingKey === movie.ratingKey));
    const actor = movie.Role[0].tag.split(" ")[0];
    const people = (await get(`/hubs/search?query=${actor}`)).Hub.find((h: any) => h.type === "actor").Directory;
    assert.ok(people.length > 0 && people.every((p: any) => p.tag.includes(actor) && p.id));
  });
});

describe("writes", () => {
  test("scrobble and unscrobble change the watch state and are logged as mutations", async () => {
    const last = (await control(fake(), "/state")).body.lastRequest;
    const [movie] = (await get("/library/sections/1/all?type=1&unwatched=1&X-Plex-Container-Size=1")).Metadata;
    assert.equal((await call(`/:/scrobble?key=${movie.ratingKey}&identifier=com.plexapp.plugins.library`)).status, 200);
    assert.equal((await get(`/library/metadata/${movie.ratingKey}`)).Metadata[0].viewCount, 1);
    assert.equal((await call(`/:/unscrobble?key=${movie.ratingKey}&identifier=com.plexapp.plugins.library`)).status, 200);
    assert.equal((await get(`/library/metadata/${movie.ratingKey}`)).Metadata[0].viewCount, undefined);
    assert.equal((await call(`/:/scrobble?key=${movie.ratingKey}&identifier=other`)).status, 400);
    const mutations = (await control(fake(), `/log?mutation=1&since=${last}`)).body.entries;
    assert.deepEqual(mutations.map((e: any) => e.path), ["/:/scrobble", "/:/unscrobble"]);
  });

  test("progress puts a title in progress where the player stopped, within its length", async () => {
    const [movie] = (await get("/library/sections/1/all?type=1&unwatched=1&X-Plex-Container-Size=1")).Metadata;
    const progress = (time: number) => call(`/:/progress?key=${movie.ratingKey}&identifier=com.plexapp.plugins.library&time=${time}`);
    assert.equal((await progress(60_000)).status, 200);
    assert.equal((await get(`/library/metadata/${movie.ratingKey}`)).Metadata[0].viewOffset, 60_000);
    assert.ok((await get("/hubs/continueWatching/items")).Metadata.some((m: any) => m.ratingKey === movie.ratingKey));
    assert.deepEqual([(await progress(-1)).status, (await progress(movie.duration + 1)).status], [400, 400]);
  });

  test("removing from Continue Watching hides the title there until it is watched again", async () => {
    const [first] = (await get("/hubs/continueWatching/items")).Metadata;
    assert.equal((await call(`/actions/removeFromContinueWatching?ratingKey=${first.ratingKey}`, "PUT")).status, 200);
    assert.ok(!(await get("/hubs/continueWatching/items")).Metadata.some((m: any) => m.ratingKey === first.ratingKey));
  });

  test("a server refuses a wrong method, an unknown id, and management by someone who does not own it", async () => {
    const cases: [string, string, string, number][] = [
      ["PUT", "/library/sections", "home", 405],
      ["GET", "/library/metadata/1/refresh", "home", 405],
      ["PUT", "/library/metadata/999999/refresh", "home", 404],
      ["DELETE", "/library/metadata/999999", "home", 404],
      ["PUT", "/:/scrobble", "home", 405],
      ["PUT", "/library/metadata/1000/analyze", "cabin", 403],
    ];
    for (const [method, path, server, status] of cases) assert.equal((await call(path, method, server)).status, status, `${method} ${path} on ${server}`);
  });

  test("deleting removes the title; with deletion turned off the owner is refused", async () => {
    const [movie] = (await get("/library/sections/1/all?type=1&X-Plex-Container-Size=1")).Metadata;
    fake().servers[0].allowMediaDeletion = false;
    assert.equal((await call(`/library/metadata/${movie.ratingKey}`, "DELETE")).status, 403);
    fake().servers[0].allowMediaDeletion = true;
    assert.equal((await call(`/library/metadata/${movie.ratingKey}`, "DELETE")).status, 200);
    assert.equal((await call(`/library/metadata/${movie.ratingKey}`)).status, 404);
  });

  test("an edit renames the title in its section; playlists are made and filled", async () => {
    const [movie] = (await get("/library/sections/1/all?type=1&X-Plex-Container-Size=1")).Metadata;
    assert.equal((await call(`/library/sections/1/all?type=1&id=${movie.ratingKey}&title.value=Renamed&title.locked=1`, "PUT")).status, 200);
    assert.equal((await get(`/library/metadata/${movie.ratingKey}`)).Metadata[0].title, "Renamed");
    assert.equal((await call(`/library/sections/2/all?type=1&id=${movie.ratingKey}&title.value=X`, "PUT")).status, 400);
    const uri = `server://${fake().servers[0].machineIdentifier}/com.plexapp.plugins.library/library/metadata/${movie.ratingKey}`;
    const made = await call(`/playlists?type=video&title=Mine&smart=0&uri=${encodeURIComponent(uri)}`, "POST");
    assert.equal(made.status, 200);
    const [playlist] = (await get("/playlists?playlistType=video&smart=0")).Metadata;
    assert.deepEqual([playlist.title, playlist.leafCount], ["Mine", 1]);
    assert.equal((await call(`/playlists/${playlist.ratingKey}/items?uri=${encodeURIComponent(uri)}`, "PUT")).status, 200);
    assert.equal((await call(`/playlists/${playlist.ratingKey}/items?uri=server://other/x`, "PUT")).status, 400);
  });
});

describe("versions", () => {
  const withVersions = useFake({ library: { seed: 5, movies: 6, shows: 1, versions: 2 } });
  const plain = useFake({ library: { seed: 5, movies: 6, shows: 1 } });
  const movies = async (fake: typeof plain) => {
    const { body } = await json(`${uri(fake(), "home.local")}/library/sections/1/all`, { headers: { "X-Plex-Token": serverToken(fake(), "home") } });
    return body.MediaContainer.Metadata as any[];
  };

  test("the first movies made have a second version; everything else is as without versions", async () => {
    const [two, one] = [await movies(withVersions), await movies(plain)];
    const counts = new Map(two.map((m) => [m.ratingKey, m.Media.length]));
    assert.deepEqual([...counts.values()].sort(), [1, 1, 1, 1, 2, 2]);
    const twice = two.filter((m) => m.Media.length === 2);
    assert.deepEqual(twice.map((m) => m.ratingKey).sort(), ["1000", "1001"]);
    for (const m of twice) assert.notEqual(m.Media[0].videoResolution, m.Media[1].videoResolution);
    assert.deepEqual(two.map((m) => ({ ...m, Media: m.Media.slice(0, 1) })), one);
  });
});
