import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { startFakePlex } from "../src/fake.ts";
import { control, json, serverToken, uri, useFake } from "./helpers.ts";

const fake = useFake({ library: { seed: 3, movies: 30, shows: 5 } });
const get = (path: string, token = serverToken(fake(), "home"), listener = "home.local") =>
  json(`${uri(fake(), listener)}${path}`, { headers: { "X-Plex-Token": token, Accept: "application/json" } });

describe("Media Server tokens", () => {
  test("identity is open; everything else needs the server's token or its owner's account token", async () => {
    const identity = await json(`${uri(fake(), "home.local")}/identity`);
    assert.equal(identity.status, 200);
    assert.equal(identity.body.MediaContainer.machineIdentifier, fake().addresses.servers[0].machineIdentifier);

    const { body: owner } = await control(fake(), "/tokens", {});
    const { body: kid } = await control(fake(), "/tokens", { user: 1002 });
    const cases: [string, string, string, number][] = [
      ["no token", "", "home.local", 401],
      ["a wrong token", "wrong", "home.local", 401],
      ["another server's token", serverToken(fake(), "cabin"), "home.local", 401],
      ["its own token", serverToken(fake(), "home"), "home.relay", 200],
      ["the owner's account token", owner.token, "home.remote", 200],
      ["the owner's account token on a shared server", owner.token, "cabin.local", 401],
      ["another profile's account token", kid.token, "home.local", 401],
      ["the shared server's token", serverToken(fake(), "cabin"), "cabin.relay", 200],
    ];
    for (const [name, token, listener, status] of cases) assert.equal((await get("/", token, listener)).status, status, name);
    const signed = await fetch(`${uri(fake(), "home.local")}/library/sections?X-Plex-Token=${serverToken(fake(), "home")}`);
    assert.equal(signed.status, 200, "a signed address carries the token in its query");
  });
});

describe("as strict as a real server", () => {
  test("answers XML unless the request asks for JSON", async () => {
    const token = serverToken(fake(), "home");
    const cases: [string, string | undefined, RegExp][] = [
      ["/identity", undefined, /^<\?xml[^>]*>\n<MediaContainer size="0" apiVersion="1.1.1" claimed="1" machineIdentifier="[0-9a-f]{40}"/],
      ["/library/sections", "*/*", /<MediaContainer size="2"[^>]*><Directory [^>]*type="movie"[^>]*><Location id="1" path="[^"]+"\/><\/Directory>/],
      ["/library/sections/1/all?X-Plex-Container-Size=1", "application/xml", /<MediaContainer size="1" totalSize="30"[^>]*><Video ratingKey="\d+"[^>]*>.*<Media [^>]*><Part [^>]*\/><\/Media><Genre /],
      ["/library/sections/2/all?X-Plex-Container-Size=1", undefined, /<MediaContainer [^>]*><Directory ratingKey="\d+"[^>]*type="show"/],
    ];
    for (const [path, accept, shape] of cases) {
      const res = await fetch(`${uri(fake(), "home.local")}${path}`, { headers: { "X-Plex-Token": token, ...(accept ? { Accept: accept } : {}) } });
      assert.match(res.headers.get("content-type") ?? "", /^text\/xml/, path);
      assert.match(await res.text(), shape, path);
    }
    const asked = await fetch(`${uri(fake(), "home.local")}/identity`, { headers: { Accept: "application/json, text/plain, */*" } });
    assert.match(asked.headers.get("content-type") ?? "", /^application\/json/);
  });

  test("item details carry markers, chapters, extras and the next episode only when their include flag asks", async () => {
    const movie = (await get("/library/sections/1/all?X-Plex-Container-Size=1")).body.MediaContainer.Metadata[0];
    const shows = (await get("/library/sections/2/all")).body.MediaContainer.Metadata;
    const started = shows.find((s: any) => s.viewedLeafCount > 0 && s.viewedLeafCount < s.leafCount);
    const episode = (await get(`/library/metadata/${started.ratingKey}/allLeaves?X-Plex-Container-Size=1`)).body.MediaContainer.Metadata[0];
    const fields = async (key: string, query: string) => {
      const item = (await get(`/library/metadata/${key}${query}`)).body.MediaContainer.Metadata[0];
      return ["Marker", "Chapter", "Extras", "OnDeck"].filter((k) => item[k] !== undefined);
    };
    const cases: [string, string, string[]][] = [
      [movie.ratingKey, "", []],
      [movie.ratingKey, "?includeChapters=1&includeMarkers=1", ["Chapter"]],
      [movie.ratingKey, "?includeChapters=0&includeExtras=1", ["Extras"]],
      [episode.ratingKey, "?includeChapters=1", []],
      [episode.ratingKey, "?includeMarkers=1", ["Marker"]],
      [started.ratingKey, "", []],
      [started.ratingKey, "?includeOnDeck=1&includeExtras=1", ["Extras", "OnDeck"]],
    ];
    for (const [key, query, expected] of cases) assert.deepEqual(await fields(key, query), expected, `${key}${query}`);
  });

  test("a managed profile's token reaches the library but no owner-only call", async () => {
    const home = fake().servers.find((s) => s.spec.key === "home")!;
    const kit = fake().account.users.find((u) => u.title === "Kit")!;
    const { body: owner } = await control(fake(), "/tokens", {});
    const cases: [string, string, string, string, number][] = [
      ["the profile's server token", home.tokenFor(kit), "home.local", "/library/sections", 200],
      ["the profile's server token", home.tokenFor(kit), "home.local", "/:/prefs", 403],
      ["the profile's server token", home.tokenFor(kit), "home.local", "/status/sessions", 403],
      ["the admin's server token", serverToken(fake(), "home"), "home.local", "/:/prefs", 200],
      ["the owner's account token", owner.token, "home.local", "/:/prefs", 200],
      ["a shared server's token", serverToken(fake(), "cabin"), "cabin.local", "/:/prefs", 403],
    ];
    for (const [name, token, listener, path, status] of cases) assert.equal((await get(path, token, listener)).status, status, `${name} on ${path}`);
  });
});

describe("Media Server library", () => {
  test("root and sections", async () => {
    const root = (await get("/")).body.MediaContainer;
    assert.equal(root.friendlyName, "Lumaret Home");
    assert.equal(root.machineIdentifier, fake().addresses.servers[0].machineIdentifier);
    const sections = (await get("/library/sections")).body.MediaContainer.Directory;
    assert.deepEqual(sections.map((s: any) => [s.key, s.type, s.title]), [["1", "movie", "Movies"], ["2", "show", "TV Shows"]]);
    for (const s of sections) for (const k of ["contentChangedAt", "scannedAt", "updatedAt"]) assert.equal(typeof s[k], "number");
  });

  test("section pages follow start, size, sort and filters", async () => {
    const all = (await get("/library/sections/1/all?type=1&sort=titleSort:asc")).body.MediaContainer;
    assert.equal(all.totalSize, 30);
    const sorted = all.Metadata.map((m: any) => m.titleSort);
    assert.deepEqual(sorted, [...sorted].sort((a: string, b: string) => a.localeCompare(b)));
    const page = (await get("/library/sections/1/all?type=1&sort=titleSort:asc&X-Plex-Container-Start=10&X-Plex-Container-Size=7")).body.MediaContainer;
    assert.deepEqual([page.offset, page.size, page.totalSize], [10, 7, 30]);
    assert.deepEqual(page.Metadata.map((m: any) => m.ratingKey), all.Metadata.slice(10, 17).map((m: any) => m.ratingKey));
    const genre = all.Metadata[0].Genre[0];
    const filtered = (await get(`/library/sections/1/all?type=1&${genre.filter}`)).body.MediaContainer.Metadata;
    assert.ok(filtered.length > 0 && filtered.every((m: any) => m.Genre.some((g: any) => g.tag === genre.tag)));
    const episodes = (await get("/library/sections/2/all?type=4&X-Plex-Container-Size=0")).body.MediaContainer;
    assert.equal(episodes.size, 0);
    assert.ok(episodes.totalSize >= 5);
  });

  test("a show's seasons, a season's episodes, and the show's on-deck episode", async () => {
    const shows = (await get("/library/sections/2/all")).body.MediaContainer.Metadata;
    let started = 0;
    for (const show of shows) {
      const seasons = (await get(`/library/metadata/${show.ratingKey}/children?includeMarkers=0&excludeAllLeaves=1`)).body.MediaContainer.Metadata;
      assert.equal(seasons.length, show.childCount);
      assert.ok(seasons.every((s: any) => s.type === "season" && s.parentRatingKey === show.ratingKey));
      const episodes = (await get(`/library/metadata/${seasons[0].ratingKey}/children`)).body.MediaContainer.Metadata;
      assert.deepEqual(episodes.map((e: any) => e.index), episodes.map((_: unknown, i: number) => i + 1));
      const leaves = (await get(`/library/metadata/${show.ratingKey}/allLeaves`)).body.MediaContainer;
      assert.equal(leaves.size, show.leafCount);
      const detail = (await get(`/library/metadata/${show.ratingKey}?includeOnDeck=1`)).body.MediaContainer.Metadata[0];
      const watched = leaves.Metadata.filter((e: any) => e.viewCount > 0).length;
      if (watched > 0 && watched < show.leafCount) {
        started++;
        assert.equal(detail.OnDeck.Metadata[0].ratingKey, leaves.Metadata.find((e: any) => !e.viewCount).ratingKey);
      } else assert.equal(detail.OnDeck, undefined);
    }
    assert.ok(started > 0, "the seed starts at least one show");
  });

  test("item details carry streams and the container's section; unknown items are 404", async () => {
    const movie = (await get("/library/sections/1/all?X-Plex-Container-Size=1")).body.MediaContainer.Metadata[0];
    const detail = (await get(`/library/metadata/${movie.ratingKey}?includeMarkers=1&includeChapters=1`)).body.MediaContainer;
    assert.equal(detail.librarySectionID, 1);
    const streams = detail.Metadata[0].Media[0].Part[0].Stream;
    assert.deepEqual(streams.map((s: any) => s.streamType), [1, 2, 2, 3, 3]);
    assert.equal(detail.Metadata[0].Chapter.length, 4);
    assert.equal((await get("/library/metadata/99999999")).status, 404);
    const related = (await get(`/library/metadata/${movie.ratingKey}/related?count=20`)).body.MediaContainer.Hub;
    assert.ok(related.length > 0);
    for (const hub of related) assert.ok(hub.Metadata.every((m: any) => m.ratingKey !== movie.ratingKey), "a title is not related to itself");
  });

  test("continue watching holds titles in progress and next episodes; hubs page through their key", async () => {
    const items = (await get("/hubs/continueWatching/items?X-Plex-Container-Size=40&includeExternalMetadata=1")).body.MediaContainer.Metadata;
    assert.ok(items.length > 0);
    for (const item of items) assert.ok(item.type === "movie" ? item.viewOffset > 0 : item.type === "episode" && !item.viewCount, item.title);
    const onDeck = (await get("/library/onDeck?X-Plex-Container-Size=40")).body.MediaContainer.Metadata;
    assert.deepEqual(onDeck.map((m: any) => m.ratingKey), items.map((m: any) => m.ratingKey));
    const inSection = (await get("/hubs/sections/1/continueWatching/items")).body.MediaContainer.Metadata;
    assert.ok(inSection.every((m: any) => m.librarySectionID === 1));

    const hubs = (await get("/hubs/sections/1?count=4&includeExternalMetadata=1")).body.MediaContainer.Hub;
    const added = hubs.find((h: any) => h.hubIdentifier === "movie.recentlyadded.1");
    assert.deepEqual([added.size, added.more], [4, true]);
    const rest = (await get(`${added.key}&X-Plex-Container-Start=4&X-Plex-Container-Size=100`)).body.MediaContainer;
    assert.equal(rest.totalSize, 30);
    assert.equal(rest.Metadata.length, 26);
    assert.ok(!added.Metadata.some((m: any) => rest.Metadata.some((r: any) => r.ratingKey === m.ratingKey)));
  });

  test("the photo transcoder answers a PNG of the size asked", async () => {
    const token = serverToken(fake(), "home");
    const res = await fetch(`${uri(fake(), "home.local")}/photo/:/transcode?url=%2Flibrary%2Fmetadata%2F1000%2Fthumb%2F1&width=480&height=720&minSize=1&upscale=1&format=jpeg&X-Plex-Token=${token}`);
    assert.equal(res.headers.get("content-type"), "image/png");
    const png = Buffer.from(await res.arrayBuffer());
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [480, 720]);
    const unsigned = await fetch(`${uri(fake(), "home.local")}/photo/:/transcode?url=%2Fx&width=10&height=10`);
    assert.equal(unsigned.status, 401);
  });

  test("the same seed gives the same library; the size is configurable and can be large", async () => {
    const big = await startFakePlex({ library: { seed: 3, movies: 20_000, shows: 1 } });
    try {
      const headers = { "X-Plex-Token": big.addresses.servers[0].accessToken };
      const base = big.addresses.servers[0].connections[0].uri;
      const page = (await json(`${base}/library/sections/1/all?sort=addedAt:desc&X-Plex-Container-Start=19990&X-Plex-Container-Size=50`, { headers })).body.MediaContainer;
      assert.deepEqual([page.totalSize, page.size], [20_000, 10]);
      const first = (await json(`${base}/library/metadata/1000`, { headers })).body.MediaContainer.Metadata[0];
      const mine = (await get("/library/metadata/1000")).body.MediaContainer.Metadata[0];
      assert.deepEqual(first, mine, "seed 3 makes the same first title whatever the library's size");
    } finally {
      await big.close();
    }
  });
});
