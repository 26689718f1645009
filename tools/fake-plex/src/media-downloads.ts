// Downloads of media parts (`download=1`): the same file that playback serves, with its ranges,
// sent at a pace a test chooses, and with the faults a download must survive: a body that stops
// arriving at a byte offset, or a connection dropped there.
import { createReadStream } from "node:fs";
import type { Exchange } from "./http.ts";

export type DownloadFault = {
  /** At this offset of the file the body stops arriving; the connection stays open. */
  stallAt?: number;
  /** At this offset of the file the connection is dropped. */
  dropAt?: number;
  /** Apply to this many downloads, then forget it; absent: until reset. */
  times?: number;
};

export type DownloadState = {
  /** Bytes per second of a download's body; null: as fast as the socket takes them. */
  bytesPerSecond: number | null;
  faults: DownloadFault[];
  /** Answers held by a stall, let go at reset. */
  held: Set<Exchange>;
};

export const newDownloadState = (): DownloadState => ({ bytesPerSecond: null, faults: [], held: new Set() });

export function resetDownloads(state: DownloadState): void {
  state.bytesPerSecond = null;
  state.faults = [];
  for (const ex of state.held) ex.res.destroy();
  state.held.clear();
}

/** Reads the control API's settings: {bytesPerSecond?, stallAt?, dropAt?, times?}. */
export function configureDownloads(state: DownloadState, body: Record<string, unknown>): void {
  const count = (key: string) => {
    const value = body[key];
    if (value === undefined || value === null) return undefined;
    if (!Number.isInteger(value) || (value as number) < 0) throw new Error(`"${key}" must be a whole number of bytes`);
    return value as number;
  };
  if ("bytesPerSecond" in body) state.bytesPerSecond = count("bytesPerSecond") || null;
  const fault: DownloadFault = { stallAt: count("stallAt"), dropAt: count("dropAt"), times: count("times") };
  if (fault.stallAt !== undefined || fault.dropAt !== undefined) state.faults.push(fault);
}

const CHUNK = 16 * 1024;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Sends bytes `start`..`end` of the file as a download's body, after the head has been written. */
export async function sendDownloadBody(state: DownloadState, ex: Exchange, path: string, start: number, end: number): Promise<void> {
  // A fault acts on a download whose body passes its offset; a resume beyond it is not touched.
  const point = (f: DownloadFault) => f.stallAt ?? f.dropAt ?? 0;
  const fault = state.faults.find((f) => point(f) >= start && point(f) <= end);
  if (fault?.times !== undefined && --fault.times <= 0) state.faults.splice(state.faults.indexOf(fault), 1);
  const stopAt = Math.min(end + 1, fault?.stallAt ?? Infinity, fault?.dropAt ?? Infinity);
  let offset = start;
  if (offset < stopAt) {
    const stream = createReadStream(path, { start, end: stopAt - 1, highWaterMark: CHUNK });
    for await (const chunk of stream as AsyncIterable<Buffer>) {
      if (ex.res.destroyed) return void stream.destroy();
      const began = Date.now();
      if (!ex.res.write(chunk)) await new Promise((resolve) => ex.res.once("drain", resolve));
      offset += chunk.length;
      if (state.bytesPerSecond) await sleep(Math.max(0, (chunk.length / state.bytesPerSecond) * 1000 - (Date.now() - began)));
    }
  }
  if (offset > end) return void ex.res.end();
  if (fault?.dropAt !== undefined && offset >= fault.dropAt) return void ex.req.socket.destroy();
  state.held.add(ex);
  ex.res.on("close", () => state.held.delete(ex));
}
