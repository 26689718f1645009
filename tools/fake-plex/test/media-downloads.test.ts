import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import { describe, test } from "node:test";
import { control, json, serverToken, uri, useFake } from "./helpers.ts";

const fake = useFake({ library: { seed: 3, movies: 2, shows: 1 } });
const base = () => uri(fake(), "home.local");
const headers = (extra: Record<string, string> = {}) => ({ "X-Plex-Token": serverToken(fake(), "home"), Accept: "application/json", ...extra });

async function partKey(): Promise<string> {
  const { body } = await json(`${base()}/library/sections/1/all`, { headers: headers() });
  const id = body.MediaContainer.Metadata[0].ratingKey;
  const detail = await json(`${base()}/library/metadata/${id}`, { headers: headers() });
  return detail.body.MediaContainer.Metadata[0].Media[0].Part[0].key;
}

/** Reads a body until it ends, breaks, or has been quiet for `quietMs`; answers what arrived and how it ended. */
async function read(res: Response, quietMs = 1500): Promise<{ bytes: Buffer; ended: "end" | "error" | "quiet" }> {
  const reader = res.body!.getReader();
  const chunks: Buffer[] = [];
  for (;;) {
    const next = await Promise.race([reader.read().then((r) => r, () => "error" as const), sleep(quietMs).then(() => "quiet" as const)]);
    if (next === "error" || next === "quiet") {
      void reader.cancel().catch(() => {});
      return { bytes: Buffer.concat(chunks), ended: next };
    }
    if (next.done) return { bytes: Buffer.concat(chunks), ended: "end" };
    chunks.push(Buffer.from(next.value));
  }
}

const download = (key: string, range?: string) =>
  fetch(`${base()}${key}?download=1`, { headers: headers(range ? { Range: range } : {}) });

describe("media downloads", () => {
  test("a download is the playback file, whole or from an offset", async () => {
    const key = await partKey();
    const whole = Buffer.from(await (await fetch(`${base()}${key}`, { headers: headers() })).arrayBuffer());
    const res = await download(key);
    assert.equal(res.status, 200);
    assert.equal(Number(res.headers.get("content-length")), whole.length);
    assert.deepEqual((await read(res)).bytes, whole);
    const rest = await download(key, "bytes=1000-");
    assert.equal(rest.status, 206);
    assert.equal(rest.headers.get("content-range"), `bytes 1000-${whole.length - 1}/${whole.length}`);
    assert.deepEqual((await read(rest)).bytes, whole.subarray(1000));
  });

  test("a drop mid-body breaks the connection at its offset once; the resume from there completes the file", async () => {
    const key = await partKey();
    const whole = Buffer.from(await (await download(key)).arrayBuffer());
    await control(fake(), "/downloads", { dropAt: 5000, times: 1 });
    const first = await read(await download(key));
    assert.equal(first.ended, "error");
    assert.equal(first.bytes.length, 5000);
    const second = await read(await download(key, `bytes=${first.bytes.length}-`));
    assert.equal(second.ended, "end");
    assert.deepEqual(Buffer.concat([first.bytes, second.bytes]), whole);
  });

  test("a stall holds the body at its offset until reset; a resume that starts beyond it is not touched", async () => {
    const key = await partKey();
    await control(fake(), "/downloads", { stallAt: 3000 });
    const stalled = await read(await download(key), 800);
    assert.deepEqual([stalled.ended, stalled.bytes.length], ["quiet", 3000]);
    const beyond = await read(await download(key, "bytes=3001-"));
    assert.equal(beyond.ended, "end");
    await control(fake(), "/reset", {});
    assert.equal((await read(await download(key))).ended, "end");
  });

  test("a paced download arrives a little at a time", async () => {
    const key = await partKey();
    await control(fake(), "/downloads", { bytesPerSecond: 20_000 });
    const res = await download(key);
    const total = Number(res.headers.get("content-length"));
    const reader = res.body!.getReader();
    let got = 0;
    const until = Date.now() + 500;
    while (Date.now() < until) got += (await reader.read()).value?.length ?? 0;
    await reader.cancel();
    assert.ok(got > 0 && got < total / 2, `${got} of ${total} bytes`);
    await control(fake(), "/reset", {});
  });

  test("the control API refuses a setting that is not a byte count", async () => {
    const { status, body } = await control(fake(), "/downloads", { dropAt: -1 });
    assert.equal(status, 400);
    assert.match(body.error, /dropAt/);
  });
});
