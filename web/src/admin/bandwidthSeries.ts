import type { BandwidthPoint } from "./api/status";

export const chartSlots = 120;

/**
 * The two minutes of bandwidth that end at the newest point or two seconds before `now`
 * (seconds, on the server's clock), in megabits per second per one-second slot.
 */
export function bandwidthSeries(points: BandwidthPoint[], now: number): { local: number[]; remote: number[] } {
  const newest = points.length ? points[points.length - 1].at : 0;
  const right = Math.max(newest, Math.floor(now) - 2);
  const local = new Array<number>(chartSlots).fill(0);
  const remote = new Array<number>(chartSlots).fill(0);
  for (const point of points) {
    const slot = chartSlots - 1 - (right - point.at);
    if (slot < 0 || slot >= chartSlots) continue;
    local[slot] = (point.lan * 8) / 1e6;
    remote[slot] = (point.wan * 8) / 1e6;
  }
  return { local, remote };
}
