// The seek bar's arithmetic: where a pointer lands in time, and what the bar draws where.
import type { Chapter } from "../playerStore";

export interface Marker {
  type: string;
  start: number;
  end: number;
}

/** The pointer's offset from the bar's left edge (unclamped) and the time under it (clamped). */
export function pointerAt(clientX: number, left: number, width: number, duration: number): { x: number; t: number } {
  const x = clientX - left;
  const fraction = width > 0 ? Math.min(1, Math.max(0, x / width)) : 0;
  return { x, t: fraction * duration };
}

export const bufferedPercent = (cacheTime: number, position: number, duration: number) =>
  duration > 0 ? Math.min(100, (Math.max(cacheTime, position) / duration) * 100) : 0;

export const playedPercent = (time: number, duration: number) => (duration > 0 ? (time / duration) * 100 : 0);

/** Intro and credits spans as left/width percentages; other marker types are not drawn. */
export function markerSpans(markers: Marker[], duration: number): { type: string; left: number; width: number }[] {
  if (duration <= 0) return [];
  return markers
    .filter((m) => m.type === "intro" || m.type === "credits")
    .map((m) => ({ type: m.type, left: (m.start / 1000 / duration) * 100, width: ((m.end - m.start) / 1000 / duration) * 100 }));
}

/** A tick at every chapter start but the first. */
export const chapterTicks = (chapters: Chapter[], duration: number) =>
  duration > 0 ? chapters.slice(1).map((c) => (c.time / duration) * 100) : [];

/** The preview's centre, kept so the 220 px box never leaves the bar's ends. */
export const previewCentre = (x: number, width: number) => Math.min(Math.max(x, 110), width - 110);

/** The title of the chapter holding a time, only when there are at least two chapters. */
export function chapterTitleAt(chapters: Chapter[], time: number): string {
  if (chapters.length < 2) return "";
  let title = "";
  for (const chapter of chapters) if (chapter.time <= time) title = chapter.title;
  return title;
}
