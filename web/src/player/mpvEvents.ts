// What each libmpv event changes in the player record.
import { keepAwake } from "../platform/files";
import { nativePlayer, type PlayerEvent } from "./nativePlayer";
import { directPlayFallback } from "./playback";
import { player, setPlayer, type Chapter, type VideoFacts } from "./playerStore";
import { checkCredits, checkWatched, reachEnd, reportTimeline } from "./reports";
import { redactToken } from "../plex/redact";
import { session } from "./session";
import { resolveTracks, settlePendingSubtitle } from "./trackChoice";
import type { MpvTrack } from "./tracks";
import { noteUpscalingLog, scheduleUpscaling } from "./upscaling";
import { mpvToUiVolume } from "./volume";

const flag = (value: unknown) => value === true;
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const noVideo: VideoFacts = { width: 0, height: 0, hwdec: "", codec: "" };

function chaptersOf(list: unknown[]): Chapter[] {
  return list.map((entry, i) => {
    const chapter = (entry ?? {}) as { title?: unknown; time?: unknown };
    const title = typeof chapter.title === "string" ? chapter.title : "";
    return {
      title: title === "" || /^\d\d:\d\d/.test(title) ? `Chapter ${i + 1}` : title,
      time: isNumber(chapter.time) ? chapter.time : 0,
    };
  });
}

function onProperty(name: string, value: unknown): void {
  const state = player();
  switch (name) {
    case "time-pos":
      if (!isNumber(value)) return;
      setPlayer({ position: value });
      checkWatched();
      if (Date.now() - session.lastReportAt > 10000) void reportTimeline(player().paused ? "paused" : "playing");
      checkCredits(value);
      return;
    case "duration":
      if (isNumber(value) && value > 0) setPlayer({ duration: value });
      return;
    case "pause":
      setPlayer({ paused: flag(value) });
      void reportTimeline(flag(value) ? "paused" : "playing");
      keepAwake(!flag(value));
      return;
    case "paused-for-cache":
      setPlayer({ buffering: flag(value) });
      if (flag(value) && Date.now() - session.lastReportAt > 2000) void reportTimeline("buffering");
      return;
    case "seeking":
      setPlayer({ seeking: flag(value) });
      return;
    case "demuxer-cache-time":
      if (isNumber(value)) setPlayer({ cacheTime: value });
      return;
    case "volume":
      if (isNumber(value)) setPlayer({ volume: mpvToUiVolume(value) });
      return;
    case "mute":
      setPlayer({ muted: flag(value) });
      return;
    case "speed":
      if (isNumber(value)) setPlayer({ speed: value });
      return;
    case "sub-delay":
      if (isNumber(value)) setPlayer({ subDelay: value });
      return;
    case "audio-delay":
      if (isNumber(value)) setPlayer({ audioDelay: value });
      return;
    case "chapter-list":
      if (Array.isArray(value) && value.length > 1 && state.chapters.length === 0) setPlayer({ chapters: chaptersOf(value) });
      return;
    case "video-params": {
      const params = (value ?? {}) as { w?: unknown; h?: unknown; gamma?: unknown };
      if (isNumber(params.w)) {
        setPlayer({ video: { ...(state.video ?? noVideo), width: params.w, height: isNumber(params.h) ? params.h : 0 } });
      }
      if (typeof params.gamma === "string" && params.gamma !== player().videoGamma) {
        setPlayer({ videoGamma: params.gamma });
        void scheduleUpscaling();
      }
      return;
    }
    case "hwdec-current":
      setPlayer({ video: { ...(state.video ?? noVideo), hwdec: typeof value === "string" ? value : "" } });
      return;
    case "track-list": {
      if (!Array.isArray(value)) return;
      const list = value as MpvTrack[];
      settlePendingSubtitle(list);
      const picture = list.find((track) => track.type === "video" && track.selected);
      if (picture) setPlayer({ video: { ...(player().video ?? noVideo), codec: picture.codec ?? "" } });
      return;
    }
    case "eof-reached":
      if (value === true) reachEnd();
      return;
  }
}

export function handleMpvEvent(event: PlayerEvent): void {
  if (!player().open) return;
  switch (event.type) {
    case "property":
      onProperty(event.name ?? "", event.value);
      return;
    case "file-loaded":
      nativePlayer
        .get<MpvTrack[]>("track-list")
        .then((list) => resolveTracks(Array.isArray(list) ? list : []))
        .catch(() => {});
      return;
    case "playback-restart":
      setPlayer(player().firstFrame ? { buffering: false } : { firstFrame: true, buffering: false });
      return;
    case "end-file":
      if (event.reason === "error") void directPlayFallback(event.error);
      else if (event.reason === "eof") reachEnd();
      return;
    case "log": {
      const level = event.level ?? "";
      const prefix = event.prefix ?? "";
      const text = event.text ?? "";
      noteUpscalingLog(level, prefix, text);
      if (level === "error" && !player().firstFrame && /http|stream|open/i.test(prefix + text)) {
        console.warn("[mpv]", prefix, redactToken(text));
      }
      return;
    }
  }
}
