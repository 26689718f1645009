// Words the playback panel and the shortcuts share.
import { formatBitrate } from "../../format/formatters";
import type { LibraryMedia } from "../../plex/items";
import { drawsInSoftware } from "../nativePlayer";
import { tierLabels } from "../upscalingPlan";
import type { EnhanceState, UpscalingTier } from "../playerStore";

export const qualityLabels: Record<string, string> = {
  "2160": "4K (40 Mbps)",
  "1080": "1080p (20 Mbps)",
  "720": "720p (4 Mbps)",
  "480": "480p (1.5 Mbps)",
};

export const qualityOrder = ["480", "720", "1080", "2160", "original"];

export function qualityLabel(quality: string, media?: LibraryMedia): string {
  if (quality !== "original") return qualityLabels[quality] ?? quality;
  return media?.bitrate ? `Original · ${formatBitrate(media.bitrate)}` : "Original";
}

export const speeds = [0.5, 0.75, 1, 1.25, 1.5, 1.75, 2];
export const speedLabel = (speed: number) => (speed === 1 ? "Normal" : `${speed}×`);

export const subtitleSizes: [number, string][] = [
  [0.8, "Small"],
  [1, "Normal"],
  [1.25, "Large"],
  [1.5, "Extra large"],
];
export const subtitleBoxes: [string, string][] = [
  ["none", "None"],
  ["translucent", "Translucent"],
  ["solid", "Solid"],
];

/**
 * What runs, as the user chose it: the tier, or what runs instead and why. libmpv's software
 * renderer runs no tier at all, so there the chosen one did not fail: it cannot run.
 */
export function upscalingStatus(enhance: EnhanceState, chosen: string, software = drawsInSoftware()): string {
  if (enhance.bypass) return "Off (comparing)";
  const running = tierLabels[enhance.active];
  if (enhance.active === chosen) return running;
  const label = tierLabels[chosen as UpscalingTier] ?? chosen;
  return software ? `${running} (${label} needs GPU rendering)` : `${running} (${label} failed)`;
}
