// Making mpv and the server use the chosen tracks, and styling text subtitles.
import type { LibraryItem } from "../plex/items";
import type { ServerClient } from "../plex/serverClient";
import { settings, subtitlePositions, type Settings } from "../stores/settingsStore";
import { toast } from "../ui/toasts";
import { nativePlayer } from "./nativePlayer";
import { player, setPlayer } from "./playerState";
import { session } from "./session";
import { chooseTracks, matchMpvTracks, streamSelectionParams, withSelectedStreams, type MpvTrack, type PlayerTrack } from "./tracks";

export const subtitleFailedMessage = "This subtitle could not be loaded.";

const ignore = () => {};
let pendingExternalSubtitle: string | null = null;

/** Sends the stream choice to the server when it differs from its marks; answers the title with the new marks. */
export async function saveStreamSelection(
  server: ServerClient,
  item: LibraryItem,
  mediaIndex: number,
  audioId: string | undefined,
  subtitleId: string | undefined,
): Promise<LibraryItem> {
  const media = item.media[mediaIndex];
  const part = media?.parts[0];
  const params = streamSelectionParams(media, audioId, subtitleId);
  if (!part || Object.keys(params).length === 0) return item;
  await server.send("PUT", `/library/parts/${part.id}`, { allParts: 1, ...params });
  return withSelectedStreams(item, mediaIndex, params);
}

async function rememberTrackChoice(audioId: string | undefined, subtitleId: string | undefined): Promise<void> {
  const server = session.playbackServer;
  const { item, mediaIndex } = player();
  if (!server || !item) return;
  try {
    const updated = await saveStreamSelection(server, item, mediaIndex, audioId, subtitleId);
    const now = player();
    if (now.item?.id === item.id && now.mediaIndex === mediaIndex) setPlayer({ item: updated });
  } catch {
    // The page keeps its choice; the server keeps its own.
  }
}

export async function selectMpvSubtitle(key: string): Promise<void> {
  const track = player().subTracks.find((candidate) => candidate.key === key);
  if (!track) {
    await nativePlayer.set("sid", "no").catch(ignore);
    return;
  }
  if (track.mpvId !== null) {
    await nativePlayer.set("sid", track.mpvId).catch(ignore);
    return;
  }
  const server = session.playbackServer;
  if (track.external && track.stream?.key && server) {
    pendingExternalSubtitle = track.key;
    await nativePlayer
      .command("sub-add", server.signed(track.stream.key), "select", track.label, track.language || "und")
      .catch(() => toast(subtitleFailedMessage, "error"));
  }
}

/** A "track-list" after "sub-add": its last external subtitle is the one just added. */
export function settlePendingSubtitle(list: MpvTrack[]): void {
  if (pendingExternalSubtitle === null) return;
  const added = [...list].reverse().find((track) => track.type === "sub" && track.external);
  if (!added) return;
  const key = pendingExternalSubtitle;
  pendingExternalSubtitle = null;
  setPlayer({ subTracks: player().subTracks.map((track) => (track.key === key ? { ...track, mpvId: added.id } : track)) });
}

/** At every file-loaded: mpv ids for the tracks, the choice, and mpv told to use it. */
export function resolveTracks(list: MpvTrack[]): void {
  const state = player();
  const transcode = state.delivery?.mode === "transcode";
  const lists = transcode ? { audio: state.audioTracks, subs: state.subTracks } : matchMpvTracks(state.audioTracks, state.subTracks, list);
  const keys = chooseTracks(lists.audio, lists.subs, settings(), state.audioKey, state.subKey);
  setPlayer({ audioTracks: lists.audio, subTracks: lists.subs, ...keys });
  if (transcode) return;
  const audio = lists.audio.find((track) => track.key === keys.audioKey);
  if (audio?.mpvId != null) nativePlayer.set("aid", audio.mpvId).catch(ignore);
  void selectMpvSubtitle(keys.subKey);
}

/** Direct and local plays switch the audio track live; a transcode starts again (the session's). */
export async function switchAudio(track: PlayerTrack): Promise<void> {
  if (track.mpvId !== null) await nativePlayer.set("aid", track.mpvId).catch(ignore);
  await rememberTrackChoice(track.stream?.id, undefined);
}

export async function switchSubtitle(key: string): Promise<void> {
  await selectMpvSubtitle(key);
  const track = player().subTracks.find((candidate) => candidate.key === key);
  await rememberTrackChoice(undefined, track?.stream?.id ?? "");
}

export const subtitleStyleKeys = [
  "subtitleScale",
  "subtitleColor",
  "subtitleEdge",
  "subtitleBox",
  "subtitleBold",
  "subtitlePosition",
] as const;

/** "#" + opacity FF + the colour's six hex digits, upper case. */
export function mpvColor(color: string): string {
  return `#FF${color.replace(/^#/, "").slice(0, 6)}`.toUpperCase();
}

async function setFirstAccepted(names: string[], value: unknown): Promise<boolean> {
  for (const name of names) {
    try {
      await nativePlayer.set(name, value);
      return true;
    } catch {
      // The next name is the one an older or newer mpv knows.
    }
  }
  return false;
}

const outlineColor = ["sub-outline-color", "sub-border-color"];
const outlineSize = ["sub-outline-size", "sub-border-size"];

type StyleSettings = Pick<Settings, (typeof subtitleStyleKeys)[number]>;

export async function applySubtitleStyle(style: StyleSettings): Promise<void> {
  const set = (name: string, value: unknown) => nativePlayer.set(name, value).catch(ignore);
  await set("sub-scale", style.subtitleScale);
  await set("sub-color", mpvColor(style.subtitleColor));
  await set("sub-bold", style.subtitleBold);
  await set("sub-margin-y", subtitlePositions[style.subtitlePosition] ?? subtitlePositions.normal);
  await setFirstAccepted(outlineColor, "#FF000000");
  await setFirstAccepted(outlineSize, style.subtitleEdge === "outline" ? 1.8 : style.subtitleEdge === "raised" ? 1.3 : 0);
  await set("sub-shadow-offset", style.subtitleEdge === "shadow" ? 2.2 : style.subtitleEdge === "raised" ? 1.6 : 0);
  await set("sub-shadow-color", "#B4000000");
  if (style.subtitleBox === "none") {
    // An mpv without "sub-border-style" draws a box for any visible back colour: keep it clear there.
    const styled = await setFirstAccepted(["sub-border-style"], "outline-and-shadow");
    await set("sub-back-color", styled ? "#B4000000" : "#00000000");
    return;
  }
  const box = style.subtitleBox === "solid" ? "#FF000000" : "#A0000000";
  await set("sub-back-color", box);
  if (await setFirstAccepted(["sub-border-style"], "background-box")) return;
  await set("sub-border-style", "opaque-box");
  await setFirstAccepted(outlineColor, box);
  await setFirstAccepted(outlineSize, 3);
}
