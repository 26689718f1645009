// Metadata edits keep their effects: fields and locks, tags with commas, a match, artwork,
// uploads, and collections that exist once a title joins them.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { json, serverToken, uri, useFake } from "./helpers.ts";

const fake = useFake();

describe("metadata edits", () => {
  const base = () => uri(fake(), "home.local");
  const call = (method: string, path: string, body?: Uint8Array) =>
    json(`${base()}${path}${path.includes("?") ? "&" : "?"}X-Plex-Token=${serverToken(fake(), "home")}`, { method, body });
  const movie = async (id: string) => (await call("GET", `/library/metadata/${id}`)).body.MediaContainer.Metadata[0];

  it("keeps edited fields, cleared ones, locks and tag lists; a comma stays inside its tag", async () => {
    const first = (await call("GET", "/library/sections/1/all")).body.MediaContainer.Metadata[0];
    const id = first.ratingKey;
    const q = new URLSearchParams({ type: "1", id, "title.value": "Edited", "title.locked": "1", "tagline.value": "", "tagline.locked": "1" });
    q.append("genre[0].tag.tag", "Sci-Fi, Drama");
    q.append("genre[1].tag.tag", "Noir");
    assert.equal((await call("PUT", `/library/sections/1/all?${q}`)).status, 200);
    let item = await movie(id);
    assert.equal(item.title, "Edited");
    assert.equal(item.tagline, "");
    assert.deepEqual(item.Field, [{ name: "title", locked: true }, { name: "tagline", locked: true }]);
    assert.ok(item.Genre.some((g: { tag: string }) => g.tag === "Sci-Fi, Drama"));
    const removal = new URLSearchParams({ type: "1", id, "genre[].tag.tag-": [encodeURIComponent("Sci-Fi, Drama")].join(",") });
    await call("PUT", `/library/sections/1/all?${removal}`);
    item = await movie(id);
    assert.ok(!item.Genre.some((g: { tag: string }) => g.tag.includes("Sci-Fi")));
    assert.ok(item.Genre.some((g: { tag: string }) => g.tag === "Noir"));
    const log = fake().log.list({ path: "/library/sections/1/all", method: "PUT" });
    assert.ok(log.every((e) => e.mutation));
  });

  it("a title added to a new collection makes the collection exist", async () => {
    const id = (await call("GET", "/library/sections/1/all")).body.MediaContainer.Metadata[1].ratingKey;
    await call("PUT", `/library/sections/1/all?${new URLSearchParams({ type: "1", id, "collection[0].tag.tag": "Rainy Sundays" })}`);
    const collections = (await call("GET", "/library/sections/1/collections")).body.MediaContainer.Metadata;
    const made = collections.find((c: { title: string }) => c.title === "Rainy Sundays");
    assert.ok(made);
    const children = (await call("GET", `/library/collections/${made.ratingKey}/children`)).body.MediaContainer.Metadata;
    assert.deepEqual(children.map((c: { ratingKey: string }) => c.ratingKey), [id]);
  });

  it("keeps an applied match, a chosen poster and an uploaded one", async () => {
    const id = (await call("GET", "/library/sections/1/all")).body.MediaContainer.Metadata[2].ratingKey;
    await call("PUT", `/library/metadata/${id}/match?guid=plex%3A%2F%2Fmovie%2Fx&name=Right%20One&year=1999`);
    let item = await movie(id);
    assert.equal(item.guid, "plex://movie/x");
    assert.equal(item.title, "Right One");
    await call("PUT", `/library/metadata/${id}/poster?url=${encodeURIComponent("https://images.example/p.jpg")}`);
    assert.equal((await movie(id)).thumb, "https://images.example/p.jpg");
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);
    assert.equal((await call("POST", `/library/metadata/${id}/posters`, bytes)).status, 200);
    item = await movie(id);
    assert.match(item.thumb, /\/file\/upload-\d+$/);
    const served = await fetch(`${base()}${item.thumb}?X-Plex-Token=${serverToken(fake(), "home")}`);
    assert.deepEqual(new Uint8Array(await served.arrayBuffer()), bytes);
  });
});
