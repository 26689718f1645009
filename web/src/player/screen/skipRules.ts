// When the skip button shows and what it does: the marker playback is in, and the mode that
// the settings give for it.
import type { ItemMarker, LibraryItem } from "../../plex/items";

export type SkipMode = "button" | "auto" | "off";

/** The first intro or credits marker holding the position; its last second does not count. */
export function currentMarker(markers: ItemMarker[] | undefined, position: number): ItemMarker | null {
  const ms = position * 1000;
  return (markers ?? []).find((m) => (m.type === "intro" || m.type === "credits") && m.start <= ms && ms < m.end - 1000) ?? null;
}

export const markerKey = (item: LibraryItem, marker: ItemMarker | null) => (marker ? `${item.id}:${marker.type}:${marker.start}` : "");

export const isEpisodeCredits = (item: LibraryItem, marker: ItemMarker | null) => marker?.type === "credits" && item.type === "episode";

export function skipModeFor(item: LibraryItem, marker: ItemMarker, settings: { skipIntro: string; skipCredits: string }): SkipMode {
  if (marker.type === "intro") return settings.skipIntro as SkipMode;
  return isEpisodeCredits(item, marker) ? "button" : (settings.skipCredits as SkipMode);
}
