// Generated artwork: a PNG with a diagonal two-colour gradient derived from the artwork's path,
// so different titles look different and the same title always looks the same.
import { deflateSync } from "node:zlib";
import { hashText } from "./random.ts";

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const typed = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typed));
  return Buffer.concat([length, typed, crc]);
}

function colour(seed: number): [number, number, number] {
  return [40 + (seed & 0x7f), 40 + ((seed >>> 8) & 0x7f), 40 + ((seed >>> 16) & 0x7f)];
}

/** Largest side served; the page asks for at most 3200 (1600 logical pixels at twice the density). */
export const MAX_IMAGE_SIDE = 3200;

export function gradientPng(key: string, width: number, height: number): Buffer {
  const w = Math.max(1, Math.min(MAX_IMAGE_SIDE, Math.round(width)));
  const h = Math.max(1, Math.min(MAX_IMAGE_SIDE, Math.round(height)));
  const seed = hashText(key);
  const [a, b] = [colour(seed), colour(Math.imul(seed, 2654435761) >>> 0)];
  const raw = Buffer.alloc((w * 3 + 1) * h);
  const span = Math.max(1, w + h - 2);
  for (let y = 0; y < h; y++) {
    const row = y * (w * 3 + 1);
    raw[row] = 0; // filter: none
    for (let x = 0; x < w; x++) {
      const t = (x + y) / span;
      const p = row + 1 + x * 3;
      raw[p] = a[0] + (b[0] - a[0]) * t;
      raw[p + 1] = a[1] + (b[1] - a[1]) * t;
      raw[p + 2] = a[2] + (b[2] - a[2]) * t;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB, no interlace
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 1 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
