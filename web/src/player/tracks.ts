// Audio and subtitle tracks as the page names and chooses them.
import type { LibraryItem, LibraryMedia, LibraryStream } from "../plex/items";
import type { Settings } from "../stores/settingsStore";

export interface PlayerTrack {
  /** "p" and the Plex stream's id, or "m" and mpv's id for a track only mpv knows. */
  key: string;
  mpvId: number | null;
  stream?: LibraryStream;
  label: string;
  detail: string;
  language: string;
  forced: boolean;
  external: boolean;
}

/** An entry of mpv's "track-list". */
export interface MpvTrack {
  id: number;
  type: string;
  selected?: boolean;
  external?: boolean;
  forced?: boolean;
  "ff-index"?: number;
  codec?: string;
  lang?: string;
  title?: string;
  "demux-channel-count"?: number;
}

/** The subtitle key that means "not chosen yet: choose by the subtitle mode". */
export const unchosenSubtitle = "__init";

const names = new Map<string, Intl.DisplayNames | null>();

export function languageName(code: string, fallback: string): string {
  if (!code) return fallback;
  const locale = (typeof navigator !== "undefined" && navigator.language) || "en";
  if (!names.has(locale)) {
    try {
      names.set(locale, new Intl.DisplayNames([locale, "en"], { type: "language" }));
    } catch {
      names.set(locale, null);
    }
  }
  try {
    const name = names.get(locale)?.of(code);
    return name && name !== code ? name : fallback;
  } catch {
    return fallback;
  }
}

export function channelLabel(count: number | undefined): string {
  if (!count) return "";
  return ({ 1: "Mono", 2: "Stereo", 6: "5.1", 8: "7.1" } as Record<number, string>)[count] ?? `${count} ch`;
}

const codecName = (codec: string) => codec.toUpperCase().replace("DCA", "DTS");
const joined = (parts: string[], joiner: string) => parts.filter((part) => part !== "").join(joiner);

export function audioTrackOf(stream: LibraryStream): PlayerTrack {
  const label = stream.language || languageName(stream.languageCode, "Unknown");
  const ownTitle = stream.title && !stream.title.toLowerCase().includes(label.toLowerCase());
  const channels = channelLabel(stream.channels) || stream.audioChannelLayout;
  return {
    key: `p${stream.id}`,
    mpvId: null,
    stream,
    label,
    detail: ownTitle ? stream.title : joined([codecName(stream.codec), channels], " "),
    language: stream.languageCode,
    forced: false,
    external: false,
  };
}

export function subtitleTrackOf(stream: LibraryStream): PlayerTrack {
  const language = stream.language || languageName(stream.languageCode, "Unknown");
  return {
    key: `p${stream.id}`,
    mpvId: null,
    stream,
    label: joined([language, stream.forced ? "Forced" : "", stream.hearingImpaired ? "SDH" : ""], " · "),
    detail: joined([stream.title !== language ? stream.title : "", codecName(stream.codec), stream.key ? "External" : ""], " · "),
    language: stream.languageCode,
    forced: stream.forced,
    external: stream.key !== "",
  };
}

export function mpvTrackOf(track: MpvTrack): PlayerTrack {
  const base = track.lang ? languageName(track.lang, track.lang) : track.type === "sub" ? "Subtitles" : "Audio";
  return {
    key: `m${track.id}`,
    mpvId: track.id,
    label: track.title ? `${base} · ${track.title}` : base,
    detail: joined([codecName(track.codec ?? ""), channelLabel(track["demux-channel-count"])], " "),
    language: track.lang ?? "",
    forced: track.forced === true,
    external: track.external === true,
  };
}

export function streamsOf(media: LibraryMedia | undefined, type: 2 | 3): LibraryStream[] {
  return (media?.parts ?? []).flatMap((part) => part.streams.filter((stream) => stream.streamType === type));
}

export function tracksOf(media: LibraryMedia | undefined): { audio: PlayerTrack[]; subs: PlayerTrack[] } {
  return { audio: streamsOf(media, 2).map(audioTrackOf), subs: streamsOf(media, 3).map(subtitleTrackOf) };
}

type TrackSettings = Pick<Settings, "audioLanguage" | "subtitleLanguage" | "subtitleMode">;

export function chooseTracks(
  audio: PlayerTrack[],
  subs: PlayerTrack[],
  settings: TrackSettings,
  audioKey = "",
  subKey: string = unchosenSubtitle,
): { audioKey: string; subKey: string } {
  let chosenAudio = audioKey;
  if (chosenAudio === "") {
    const pick =
      (settings.audioLanguage ? audio.find((track) => track.language === settings.audioLanguage) : undefined) ??
      audio.find((track) => track.stream?.selected) ??
      audio.find((track) => track.stream?.default) ??
      audio[0];
    chosenAudio = pick?.key ?? "";
  }
  if (subKey !== unchosenSubtitle) return { audioKey: chosenAudio, subKey };
  const language = settings.subtitleLanguage || audio.find((track) => track.key === chosenAudio)?.language || "";
  const candidates = language ? subs.filter((track) => track.language === language) : subs;
  let pick: PlayerTrack | undefined;
  switch (settings.subtitleMode) {
    case "off":
      pick = undefined;
      break;
    case "always":
      pick = candidates.find((track) => !track.forced) ?? candidates[0] ?? subs[0];
      break;
    case "forced":
      pick = candidates.find((track) => track.forced);
      break;
    default:
      pick = subs.find((track) => track.stream?.selected) ?? candidates.find((track) => track.forced);
  }
  return { audioKey: chosenAudio, subKey: pick?.key ?? "" };
}

/** The stream-selection parameters that differ from what the server has marked for the version. */
export function streamSelectionParams(
  media: LibraryMedia | undefined,
  audioId: string | undefined,
  subtitleId: string | undefined,
): Record<string, string> {
  const params: Record<string, string> = {};
  if (audioId && !streamsOf(media, 2).some((stream) => stream.id === audioId && stream.selected)) {
    params.audioStreamID = audioId;
  }
  if (subtitleId !== undefined) {
    const wanted = subtitleId || "0";
    const current = streamsOf(media, 3).find((stream) => stream.selected)?.id || "0";
    if (wanted !== current) params.subtitleStreamID = wanted;
  }
  return params;
}

/** The title with the version's streams marked selected as the parameters say. */
export function withSelectedStreams(item: LibraryItem, mediaIndex: number, params: Record<string, string>): LibraryItem {
  const mark = (stream: LibraryStream): LibraryStream => {
    if (stream.streamType === 2 && params.audioStreamID) return { ...stream, selected: stream.id === params.audioStreamID };
    if (stream.streamType === 3 && params.subtitleStreamID !== undefined) {
      return { ...stream, selected: stream.id === params.subtitleStreamID };
    }
    return stream;
  };
  return {
    ...item,
    media: item.media.map((media, index) =>
      index !== mediaIndex
        ? media
        : { ...media, parts: media.parts.map((part) => ({ ...part, streams: part.streams.map(mark) })) },
    ),
  };
}

/** Gives Plex tracks their mpv ids by the container index; mpv's own tracks where Plex lists none. */
export function matchMpvTracks(
  audio: PlayerTrack[],
  subs: PlayerTrack[],
  list: MpvTrack[],
): { audio: PlayerTrack[]; subs: PlayerTrack[] } {
  const byIndex = (type: string, index: number | undefined) =>
    list.find((track) => track.type === type && !track.external && track["ff-index"] === index)?.id ?? null;
  return {
    audio: audio.length
      ? audio.map((track) => ({ ...track, mpvId: byIndex("audio", track.stream?.index) }))
      : list.filter((track) => track.type === "audio").map(mpvTrackOf),
    subs: subs.length
      ? subs.map((track) => (track.external ? track : { ...track, mpvId: byIndex("sub", track.stream?.index) }))
      : list.filter((track) => track.type === "sub").map(mpvTrackOf),
  };
}
