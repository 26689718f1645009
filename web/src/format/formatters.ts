// The words in which every screen shows times, progress, labels, media facts, sizes and dates.
// They take library records (or anything with the fields they read) and never fail.

export interface ItemFacts {
  type?: string;
  subtype?: string;
  title?: string;
  parentTitle?: string;
  grandparentTitle?: string;
  parentIndex?: number;
  index?: number;
  duration?: number;
  viewOffset?: number;
  viewCount?: number;
  leafCount?: number;
  viewedLeafCount?: number;
  thumb?: string;
  art?: string;
  parentThumb?: string;
  grandparentThumb?: string;
  grandparentArt?: string;
  media?: MediaFacts[];
}

export interface MediaFacts {
  videoResolution?: string;
  height?: number;
  videoCodec?: string;
  audioCodec?: string;
  audioChannels?: number;
  bitrate?: number;
  dynamicRange?: string;
  atmos?: boolean;
}

export interface WashColors {
  topLeft: string;
  topRight: string;
  bottomRight: string;
  bottomLeft: string;
}

export function formatRuntime(ms?: number): string {
  if (!ms || ms <= 0) return "";
  const minutes = Math.round(ms / 60000);
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest ? `${hours}h ${rest}m` : `${hours}h`;
}

export function formatClock(seconds: number, forceHours = false): string {
  const value = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  const h = Math.floor(value / 3600);
  const m = Math.floor((value % 3600) / 60);
  const s = Math.floor(value % 60);
  const two = (n: number) => String(n).padStart(2, "0");
  return h !== 0 || forceHours ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

export function timeLeft(item: ItemFacts): string {
  if (!item.duration || !item.viewOffset) return "";
  const minutes = Math.round(Math.max(0, item.duration - item.viewOffset) / 60000);
  if (minutes < 1) return "Almost done";
  if (minutes >= 60) return `${Math.floor(minutes / 60)}h ${minutes % 60}m left`;
  return `${minutes}m left`;
}

export function progressOf(item: ItemFacts): number {
  if (!item.duration || !item.viewOffset) return 0;
  return Math.min(1, Math.max(0, item.viewOffset / item.duration));
}

export function isWatched(item: ItemFacts, percent = 90): boolean {
  if (item.type === "show" || item.type === "season") {
    return (item.leafCount ?? 0) > 0 && (item.viewedLeafCount ?? 0) >= (item.leafCount ?? 0);
  }
  if ((item.viewOffset ?? 0) > 0 && (item.duration ?? 0) > 0) {
    return (item.viewCount ?? 0) > 0 && item.viewOffset! / item.duration! >= percent / 100;
  }
  return (item.viewCount ?? 0) > 0;
}

export function episodesLeft(item: ItemFacts): number {
  return Math.max(0, (item.leafCount ?? 0) - (item.viewedLeafCount ?? 0));
}

export function episodeLabel(item: ItemFacts, long = false): string {
  if (item.type !== "episode") return "";
  return long
    ? `Season ${item.parentIndex ?? 0} · Episode ${item.index ?? 0}`
    : `S${item.parentIndex ?? 0} · E${item.index ?? 0}`;
}

export function displayTitle(item: ItemFacts): string {
  if (item.type === "episode") return item.grandparentTitle || item.title || "";
  if (item.type === "season" && item.parentTitle) return item.parentTitle;
  return item.title ?? "";
}

const extraLabels: Record<string, string> = {
  trailer: "Trailer",
  behindTheScenes: "Behind the scenes",
  deletedScene: "Deleted scene",
  featurette: "Featurette",
  interview: "Interview",
  sceneOrSample: "Scene",
  short: "Short",
};

export function extraLabel(item: ItemFacts): string {
  return extraLabels[item.subtype ?? ""] ?? (item.type === "clip" ? "Extra" : "");
}

export type ArtworkUse = "poster" | "landscape" | "backdrop";

export function artworkPick(item: ItemFacts, use: ArtworkUse): string {
  const order: Record<string, Record<ArtworkUse, (keyof ItemFacts)[]>> = {
    episode: {
      poster: ["grandparentThumb", "parentThumb", "thumb"],
      landscape: ["thumb", "art"],
      backdrop: ["grandparentArt", "art", "thumb"],
    },
    season: {
      poster: ["thumb", "parentThumb"],
      landscape: ["art", "grandparentArt", "thumb"],
      backdrop: ["art", "grandparentArt", "thumb"],
    },
    clip: { poster: ["thumb"], landscape: ["thumb", "art"], backdrop: ["art", "grandparentArt", "thumb"] },
    other: { poster: ["thumb"], landscape: ["art", "grandparentArt", "thumb"], backdrop: ["art", "grandparentArt", "thumb"] },
  };
  const keys = (order[item.type ?? ""] ?? order.other)[use];
  for (const key of keys) {
    const value = item[key];
    if (typeof value === "string" && value) return value;
  }
  return "";
}

export function resolutionLabel(media?: MediaFacts): string {
  if (!media) return "";
  const r = (media.videoResolution ?? "").toLowerCase();
  if (r === "4k") return "4K";
  if (r === "sd") return "SD";
  if (/^\d+$/.test(r)) return `${r}p`;
  const height = media.height ?? 0;
  if (height >= 2000) return "4K";
  if (height >= 1000) return "1080p";
  if (height >= 700) return "720p";
  return r.toUpperCase();
}

export function channelLabel(channels?: number): string {
  if (!channels) return "";
  return ({ 1: "Mono", 2: "Stereo", 6: "5.1", 8: "7.1" } as Record<number, string>)[channels] ?? `${channels} ch`;
}

export function formatBadges(item: ItemFacts): string[] {
  const media = item.media?.[0];
  if (!media) return [];
  const badges: string[] = [];
  const resolution = resolutionLabel(media);
  if (["4K", "1080p", "720p"].includes(resolution)) badges.push(resolution.toUpperCase());
  const range = media.dynamicRange ?? "";
  if (range === "Dolby Vision") badges.push("DOLBY VISION");
  else if (range === "HDR10") badges.push("HDR");
  else if (range) badges.push(range);
  if (media.atmos) badges.push("ATMOS");
  else if ((media.audioChannels ?? 0) >= 6) badges.push(channelLabel(media.audioChannels));
  return badges;
}

export function mediaSummary(media?: MediaFacts): string {
  if (!media) return "";
  const audio = [(media.audioCodec ?? "").toUpperCase(), channelLabel(media.audioChannels)].filter(Boolean).join(" ");
  const bitrate = (media.bitrate ?? 0) > 0 ? `${Math.round(media.bitrate! / 1000)} Mbps` : "";
  return [(media.videoCodec ?? "").toUpperCase(), audio, bitrate].filter(Boolean).join("  ·  ");
}

export function formatBytes(bytes?: number): string {
  if (!bytes) return "";
  if (bytes >= 1e12) return `${(bytes / 1e12).toFixed(2)} TB`;
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(1)} GB`;
  if (bytes >= 1e6) return `${Math.round(bytes / 1e6)} MB`;
  return `${Math.round(bytes / 1000)} KB`;
}

export function formatBitrate(kbps?: number): string {
  if (!kbps) return "";
  if (kbps >= 1000) return `${(kbps / 1000).toFixed(kbps < 10000 ? 1 : 0)} Mbps`;
  return `${kbps} kbps`;
}

const dateStyle = { year: "numeric", month: "short", day: "numeric" } as const;
const calendarDay = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * Seconds since 1970 are a moment, shown on the user's own calendar. A bare "2019-05-03" (a
 * release or air date) is a day, not a moment: read as midnight UTC and shown in the user's zone
 * it would fall on the day before west of UTC, so it is shown as that very day everywhere.
 */
export function formatDate(value?: number | string | null): string {
  // 0 is how the lenient readers give a date the server left out, never a day in 1970.
  if (value === undefined || value === null || value === "" || value === 0) return "";
  const day = typeof value === "string" ? calendarDay.exec(value.trim()) : null;
  if (day) {
    const [year, month, date] = day.slice(1).map(Number);
    const at = new Date(Date.UTC(year, month - 1, date));
    if (at.getUTCFullYear() !== year || at.getUTCMonth() !== month - 1 || at.getUTCDate() !== date) return "";
    return at.toLocaleDateString(undefined, { ...dateStyle, timeZone: "UTC" });
  }
  const date = typeof value === "number" ? new Date(value * 1000) : new Date(value);
  if (Number.isNaN(date.getTime())) return "";
  return date.toLocaleDateString(undefined, dateStyle);
}

export function formatRelative(seconds?: number, now = Date.now()): string {
  if (!seconds) return "";
  const age = now / 1000 - seconds;
  if (age < 60) return "just now";
  if (age < 3600) return `${Math.floor(age / 60)} min ago`;
  if (age < 86400) return `${Math.floor(age / 3600)} hr ago`;
  if (age < 2592000) return `${Math.floor(age / 86400)} days ago`;
  return formatDate(seconds);
}

export function washColors(colors?: WashColors | null, strength = 1) {
  if (!colors) return null;
  const rgba = (hex: string, factor: number) => {
    const n = parseInt(hex, 16);
    return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${(factor * strength).toFixed(3)})`;
  };
  return {
    topRight: rgba(colors.topRight, 0.95),
    topLeft: rgba(colors.topLeft, 0.7),
    bottomRight: rgba(colors.bottomRight, 0.55),
    bottomLeft: rgba(colors.bottomLeft, 0.45),
  };
}
