// The page's one record of the player. The engine modules read and write it here; its actions
// are wired to the play session by playerStore.ts, which is what the screens import.
import { create } from "zustand";
import type { LibraryItem } from "../plex/items";
import type { Delivery } from "./delivery";
import type { PlayerTrack } from "./tracks";

export interface StartPlaybackOptions {
  /** Start position in milliseconds; wins over resuming. */
  offsetMs?: number;
  /** false: start from the beginning, not from the viewing position. */
  resume?: boolean;
  mediaIndex?: number;
  /** "original" or a transcode tier ("2160", "1080", "720", "480"). */
  quality?: string;
  /** Track keys to keep; missing keys are chosen afresh. */
  tracks?: { audioKey?: string; subKey?: string };
  /** Path of a downloaded file to play instead of streaming. */
  localFile?: string;
}

export interface VideoFacts {
  width: number;
  height: number;
  hwdec: string;
  codec: string;
}

export interface Chapter {
  title: string;
  time: number;
}

export type UpscalingTier = "off" | "performance" | "balanced" | "quality";

export interface EnhanceState {
  active: UpscalingTier;
  bypass: boolean;
  preparing: boolean;
}

/**
 * The episode's neighbours: still being looked up; looked up (`nextUp` null then means the
 * series ends here); or not to be known (no server to ask, the lookup failed, the episode is not
 * in the show's list).
 */
export type EpisodeContext = "looking" | "known" | "unknown";

export interface PlayerFields {
  open: boolean;
  item: LibraryItem | null;
  delivery: Delivery | null;
  mediaIndex: number;
  quality: string;
  firstFrame: boolean;
  error: string;
  terminated: boolean;
  position: number;
  duration: number;
  cacheTime: number;
  paused: boolean;
  buffering: boolean;
  seeking: boolean;
  lastSeek: number;
  volume: number;
  muted: boolean;
  speed: number;
  subDelay: number;
  audioDelay: number;
  audioTracks: PlayerTrack[];
  subTracks: PlayerTrack[];
  audioKey: string;
  subKey: string;
  chapters: Chapter[];
  video: VideoFacts | null;
  videoGamma: string;
  ended: boolean;
  nextUp: LibraryItem | null;
  prevUp: LibraryItem | null;
  episodeContext: EpisodeContext;
  countdown: number | null;
  countdownTotal: number;
  postPlay: boolean;
  postPlayDismissed: boolean;
  fullscreen: boolean;
  mini: boolean;
  enhance: EnhanceState;
}

export interface PlayerActions {
  play(item: LibraryItem, options?: StartPlaybackOptions): Promise<void>;
  close(): Promise<void>;
  togglePause(): void;
  seek(seconds: number): void;
  seekBy(seconds: number): void;
  setVolume(value: number): void;
  toggleMute(): void;
  setSpeed(value: number): void;
  setSubDelay(value: number): void;
  setAudioDelay(value: number): void;
  minimize(): Promise<void>;
  expand(): Promise<void>;
  toggleFullscreen(): Promise<void>;
  setQuality(quality: string): Promise<void>;
  selectVersion(index: number): Promise<void>;
  selectAudio(key: string): Promise<void>;
  selectSubtitle(key: string): Promise<void>;
  previewAt(seconds: number): string;
  playNext(): Promise<void>;
  playPrevious(): Promise<void>;
  cancelCountdown(): void;
  showPostPlay(): void;
  dismissPostPlay(): void;
}

export type PlayerState = PlayerFields & PlayerActions;

/** What a title's end leads to: a new title starts without any of it. */
export const titleEndFields = {
  ended: false,
  nextUp: null,
  prevUp: null,
  episodeContext: "looking",
  countdown: null,
  countdownTotal: 0,
  postPlay: false,
  postPlayDismissed: false,
} satisfies Partial<PlayerFields>;

export const initialPlayerFields: PlayerFields = {
  open: false,
  item: null,
  delivery: null,
  mediaIndex: 0,
  quality: "original",
  firstFrame: false,
  error: "",
  terminated: false,
  position: 0,
  duration: 0,
  cacheTime: 0,
  paused: false,
  buffering: false,
  seeking: false,
  lastSeek: 0,
  volume: 100,
  muted: false,
  speed: 1,
  subDelay: 0,
  audioDelay: 0,
  audioTracks: [],
  subTracks: [],
  audioKey: "",
  subKey: "",
  chapters: [],
  video: null,
  videoGamma: "",
  ...titleEndFields,
  fullscreen: false,
  mini: false,
  enhance: { active: "off", bypass: false, preparing: false },
};

const unwired = () => {
  throw new Error("The player's actions are not wired: import playerStore.");
};

/** The zustand store: `usePlayerStore(selector)` in views, `player()` elsewhere. */
export const usePlayerStore = create<PlayerState>()(() => ({
  ...initialPlayerFields,
  play: unwired,
  close: unwired,
  togglePause: unwired,
  seek: unwired,
  seekBy: unwired,
  setVolume: unwired,
  toggleMute: unwired,
  setSpeed: unwired,
  setSubDelay: unwired,
  setAudioDelay: unwired,
  minimize: unwired,
  expand: unwired,
  toggleFullscreen: unwired,
  setQuality: unwired,
  selectVersion: unwired,
  selectAudio: unwired,
  selectSubtitle: unwired,
  previewAt: unwired,
  playNext: unwired,
  playPrevious: unwired,
  cancelCountdown: unwired,
  showPostPlay: unwired,
  dismissPostPlay: unwired,
}));

export const player = () => usePlayerStore.getState();
export const setPlayer = (partial: Partial<PlayerFields>) => usePlayerStore.setState(partial);
