// The page's one record of the player, and the actions the screens call.
import { create } from "zustand";
import type { LibraryItem } from "../plex/items";
import type { Delivery } from "./delivery";
import type { PlayerTrack } from "./tracks";
import * as controls from "./controls";
import * as engine from "./playback";
import * as reports from "./reports";
import * as trackChoice from "./trackChoice";
import { installPlayerWatchers } from "./watchers";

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
  episodeContextReady: boolean;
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
  ended: false,
  nextUp: null,
  prevUp: null,
  episodeContextReady: false,
  countdown: null,
  countdownTotal: 0,
  postPlay: false,
  postPlayDismissed: false,
  fullscreen: false,
  mini: false,
  enhance: { active: "off", bypass: false, preparing: false },
};

/** The zustand store: `usePlayerStore(selector)` in views, `playerStore.getState()` elsewhere. */
export const usePlayerStore = create<PlayerState>()(() => ({
  ...initialPlayerFields,
  // Each action calls its engine function when used, so the modules may import this store freely.
  play: (item, options) => engine.play(item, options),
  close: () => engine.close(),
  togglePause: () => controls.togglePause(),
  seek: (seconds) => controls.seek(seconds),
  seekBy: (seconds) => controls.seekBy(seconds),
  setVolume: (value) => controls.setVolume(value),
  toggleMute: () => controls.toggleMute(),
  setSpeed: (value) => controls.setSpeed(value),
  setSubDelay: (value) => controls.setSubDelay(value),
  setAudioDelay: (value) => controls.setAudioDelay(value),
  minimize: () => controls.minimize(),
  expand: () => controls.expand(),
  toggleFullscreen: () => controls.toggleFullscreen(),
  setQuality: (quality) => controls.setQuality(quality),
  selectVersion: (index) => controls.selectVersion(index),
  selectAudio: (key) => trackChoice.selectAudio(key),
  selectSubtitle: (key) => trackChoice.selectSubtitle(key),
  previewAt: (seconds) => controls.previewAt(seconds),
  playNext: () => reports.playNext(),
  playPrevious: () => reports.playPrevious(),
  cancelCountdown: () => reports.cancelCountdown(),
  showPostPlay: () => reports.showPostPlay(),
  dismissPostPlay: () => reports.dismissPostPlay(),
}));

export const playerStore = usePlayerStore;

export const player = () => usePlayerStore.getState();
export const setPlayer = (partial: Partial<PlayerFields>) => usePlayerStore.setState(partial);

installPlayerWatchers();
