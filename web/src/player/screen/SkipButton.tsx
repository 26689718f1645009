// "Skip intro" / "Skip credits": offered inside a marker, or counted down in seconds of
// playback and skipped by itself when the settings ask for it.
import { useEffect, useRef, useState } from "react";
import { useSettingsStore } from "../../stores/settingsStore";
import { Icon } from "../../ui/Icon";
import { usePlayerStore } from "../playerStore";
import { currentMarker, isEpisodeCredits, markerKey, skipModeFor } from "./skipRules";

const modifierKeys = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock"]);
const seekedIntoMarkerMs = 1500;

export function SkipButton() {
  const item = usePlayerStore((s) => s.item);
  const position = usePlayerStore((s) => s.position);
  const paused = usePlayerStore((s) => s.paused);
  const firstFrame = usePlayerStore((s) => s.firstFrame);
  const lastSeek = usePlayerStore((s) => s.lastSeek);
  const upNextCounting = usePlayerStore((s) => s.countdown !== null);
  const postPlayDismissed = usePlayerStore((s) => s.postPlayDismissed);
  const skipIntro = useSettingsStore((s) => s.skipIntro);
  const skipCredits = useSettingsStore((s) => s.skipCredits);
  const delay = useSettingsStore((s) => s.autoSkipDelay);
  const done = useRef(new Set<string>());
  const [countdown, setCountdown] = useState<{ key: string; from: number } | null>(null);

  const marker = item ? currentMarker(item.markers, position) : null;
  const key = item ? markerKey(item, marker) : "";
  const episodeCredits = item ? isEpisodeCredits(item, marker) : false;
  const mode = item && marker ? skipModeFor(item, marker, { skipIntro, skipCredits }) : "off";
  const automatic = marker !== null && !episodeCredits && mode === "auto";
  const active = countdown && countdown.key === key ? countdown : null;

  const skipNow = () => {
    const p = usePlayerStore.getState();
    const now = p.item && currentMarker(p.item.markers, p.position);
    if (!p.item || !now) return;
    done.current.add(markerKey(p.item, now));
    setCountdown(null);
    if (isEpisodeCredits(p.item, now)) p.showPostPlay();
    else p.seek(now.end / 1000);
  };
  const cancel = () =>
    setCountdown((running) => {
      if (running) done.current.add(running.key);
      return null;
    });

  // Starting the automatic skip.
  useEffect(() => {
    if (!automatic || !firstFrame || paused || done.current.has(key) || countdown?.key === key) return;
    if (Date.now() - usePlayerStore.getState().lastSeek < seekedIntoMarkerMs) {
      done.current.add(key);
      return;
    }
    if (delay <= 0) skipNow();
    else setCountdown({ key, from: usePlayerStore.getState().position });
  }, [key, automatic, firstFrame, paused, delay]);

  // Running it, in seconds of playback.
  useEffect(() => {
    if (active && position - active.from >= delay) skipNow();
    else if (countdown && !active) setCountdown(null);
  }, [position, key]);

  // Pausing or any seek keeps the user watching.
  useEffect(() => {
    if (paused) cancel();
  }, [paused]);
  const seekSeen = useRef(lastSeek);
  useEffect(() => {
    if (lastSeek !== seekSeen.current) cancel();
    seekSeen.current = lastSeek;
  }, [lastSeek]);

  // Any key but a modifier cancels, and still does its own action.
  useEffect(() => {
    if (!countdown) return;
    const onKey = (event: KeyboardEvent) => !modifierKeys.has(event.key) && cancel();
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [countdown]);

  if (!marker || mode === "off" || upNextCounting || (episodeCredits && !postPlayDismissed)) return null;
  const fill = active ? Math.min(1, Math.max(0, position - active.from) / delay) * 100 : 0;
  return (
    <button
      type="button"
      className={active ? "skip-button counting" : "skip-button"}
      title={active ? "Click to skip now. Pause, seek or press any key to keep watching." : undefined}
      onClick={(event) => {
        event.stopPropagation();
        skipNow();
      }}
      onDoubleClick={(event) => event.stopPropagation()}
    >
      {active && <span className="skip-fill" style={{ width: `${fill}%` }} />}
      <span className="skip-label">
        {active ? "Skipping" : "Skip"} {marker.type}
      </span>
      <Icon name="skipNext" size={16} />
    </button>
  );
}
