// Words of "Media info": one line per stream, the availability of a file.
import { channelLabel, formatBitrate, resolutionLabel } from "../../format/formatters";
import type { LibraryMedia, LibraryPart, LibraryStream } from "../../plex/items";

const joined = (parts: (string | false | undefined)[]) => parts.filter(Boolean).join(" · ");
const upper = (text: string) => text.toUpperCase();

export function streamSummary(s: LibraryStream): string {
  if (s.streamType === 1) {
    return joined([
      upper(s.codec),
      s.profile,
      s.width && s.height ? `${s.width}×${s.height}` : "",
      s.frameRate ? `${s.frameRate} fps` : "",
      s.bitDepth ? `${s.bitDepth}-bit` : "",
      s.doviPresent ? "Dolby Vision" : s.colorTrc === "smpte2084" ? "HDR10" : "",
      formatBitrate(s.bitrate),
    ]);
  }
  const name = s.extendedDisplayTitle || s.displayTitle;
  if (s.streamType === 2) return joined([name, s.samplingRate ? `${(s.samplingRate / 1000).toFixed(1)} kHz` : "", formatBitrate(s.bitrate)]);
  return joined([name, s.key ? "External file" : "Embedded"]);
}

export const streamKind = (s: LibraryStream) => (s.streamType === 1 ? "Video" : s.streamType === 2 ? "Audio" : s.streamType === 3 ? "Subtitle" : "Other");

export const availability = (part: LibraryPart) => (!part.exists ? "Missing" : !part.accessible ? "Not accessible" : "Available");

export const versionHeading = (media: LibraryMedia, index: number, count: number) =>
  (count > 1 ? `Version ${index + 1} · ` : "") + joined([resolutionLabel(media), media.dynamicRange, upper(media.container)]);

export const videoLine = (m: LibraryMedia) => joined([upper(m.videoCodec), m.videoProfile, m.videoFrameRate]);
export const audioLine = (m: LibraryMedia) => joined([upper(m.audioCodec), channelLabel(m.audioChannels)]);

/** The rows of the version choice before playing. */
export const versionTitle = (m: LibraryMedia) => m.title || [resolutionLabel(m), m.dynamicRange].filter(Boolean).join(" ");
export const versionDetail = (m: LibraryMedia) =>
  joined([upper(m.videoCodec), [upper(m.audioCodec), channelLabel(m.audioChannels)].filter(Boolean).join(" "), m.bitrate ? `${Math.round(m.bitrate / 1000)} Mbps` : "", upper(m.container)]);
