// How a title reaches mpv: a downloaded file, the server's own file(s), or an HLS transcode.
import type { LibraryItem, LibraryMedia } from "../plex/items";
import { plexQueryParams } from "../plex/clientInfo";
import type { ServerClient } from "../plex/serverClient";
import { transcodeTiers } from "../stores/settingsStore";

export type DeliveryMode = "local" | "direct" | "transcode";

export interface Delivery {
  url: string;
  mode: DeliveryMode;
  label: string;
  /** The transcode session id (transcode only). */
  session?: string;
}

export const profileExtra =
  "add-transcode-target(type=videoProfile&context=streaming&protocol=hls&container=mpegts&videoCodec=h264,hevc&audioCodec=aac,ac3,eac3,mp3,opus)" +
  "+add-limitation(scope=videoCodec&scopeName=hevc&type=upperBound&name=video.bitDepth&value=10)";

export function qualityLabel(quality: string): string {
  if (quality === "original") return "Original";
  return quality === "2160" ? "4K" : `${quality}p`;
}

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

/** The server's file: one part as its signed address, several as one mpv EDL list. */
export function directPlayUrl(server: ServerClient, media: LibraryMedia): string {
  const urls = media.parts.map((part) => server.signed(part.key, plexQueryParams()));
  if (urls.length === 1) return urls[0];
  return `edl://${urls.map((url) => `%${utf8Length(url)}%${url}`).join(";")}`;
}

export interface TranscodeRequest {
  item: LibraryItem;
  mediaIndex: number;
  quality: string;
  offsetMs: number;
  session: string;
  local: boolean;
  audioStreamId: string;
  subtitleStreamId: string;
}

export function transcodeUrl(server: ServerClient, request: TranscodeRequest): string {
  const media = request.item.media[request.mediaIndex];
  const tier = transcodeTiers[request.quality];
  const bitrate = tier ? tier.bitrate : Math.max(media?.bitrate ?? 0, 200000);
  const size = tier ? `${tier.width}x${tier.height}` : `${media?.width || 3840}x${media?.height || 2160}`;
  return server.signed("/video/:/transcode/universal/start.m3u8", {
    ...plexQueryParams(),
    path: `/library/metadata/${request.item.id}`,
    mediaIndex: request.mediaIndex,
    partIndex: 0,
    audioStreamID: request.audioStreamId,
    subtitleStreamID: request.subtitleStreamId,
    protocol: "hls",
    session: request.session,
    offset: (request.offsetMs / 1000).toFixed(1),
    fastSeek: 1,
    directPlay: 0,
    directStream: 1,
    directStreamAudio: 1,
    copyts: 1,
    hasMDE: 1,
    mediaBufferSize: 102400,
    location: request.local ? "lan" : "wan",
    videoQuality: 100,
    maxVideoBitrate: bitrate,
    videoResolution: size,
    subtitles: "burn",
    subtitleSize: 100,
    audioBoost: 100,
    autoAdjustQuality: 0,
    "X-Plex-Session-Identifier": request.session,
    "X-Plex-Client-Profile-Extra": profileExtra,
  });
}

/** Where playback starts: an explicit offset wins; else the viewing position unless resuming is off or it is nearly done. */
export function startOffsetMs(item: LibraryItem, options: { offsetMs?: number; resume?: boolean }): number {
  if (options.offsetMs !== undefined) return Math.max(0, options.offsetMs);
  if (options.resume === false) return 0;
  const at = item.viewOffset;
  return at > 0 && at < 0.97 * item.duration ? at : 0;
}

/** The option text of "loadfile": a transcode carries its offset in the URL. */
export function loadOptions(mode: DeliveryMode, offsetMs: number): string {
  if (mode === "transcode") return "rebase-start-time=no,start=none";
  return `rebase-start-time=yes,${offsetMs > 0 ? `start=${(offsetMs / 1000).toFixed(2)}` : "start=none"}`;
}

export function clampMediaIndex(item: LibraryItem, index: number | undefined): number {
  const last = Math.max(0, item.media.length - 1);
  return Math.min(Math.max(0, Math.trunc(index ?? 0)), last);
}
