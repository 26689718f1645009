// What each libmpv property change writes into the player record. The play session decides
// which events count and what else follows them (reports, the end, post-play).
import { player, setPlayer, type Chapter, type VideoFacts } from "./playerState";
import { session } from "./session";
import { settlePendingSubtitle } from "./trackChoice";
import type { MpvTrack } from "./tracks";
import { scheduleUpscaling } from "./upscaling";
import { mpvToUiVolume } from "./volume";

/** Properties of the player itself, not of the file it plays: they carry over from file to file. */
export const playerWideProperties = new Set(["pause", "volume", "mute", "speed", "sub-delay", "audio-delay"]);

export const flag = (value: unknown) => value === true;
export const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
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

export function recordProperty(name: string, value: unknown): void {
  const state = player();
  switch (name) {
    case "time-pos":
      if (isNumber(value)) setPlayer({ position: value });
      return;
    case "duration":
      if (!isNumber(value) || value <= 0) return;
      // A transcode from an offset keeps the title's timestamps but is only as long as the rest
      // of the title: its end, not its length, is the title's duration.
      setPlayer({ duration: state.delivery?.mode === "transcode" ? session.startOffsetMs / 1000 + value : value });
      return;
    case "pause":
      setPlayer({ paused: flag(value) });
      return;
    case "paused-for-cache":
      setPlayer({ buffering: flag(value) });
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
  }
}
