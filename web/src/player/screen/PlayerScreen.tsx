// The full player: a transparent layer over the native video with the top bar, the centre
// (loading, flashes, errors), the skip button and the bottom controls with their panels.
import { useCallback, useEffect, useRef, useState } from "react";
import { useAccountStore } from "../../account/accountStore";
import { reachableServer } from "../../account/reachableServer";
import { WindowControls } from "../../boot/WindowControls";
import { formatClock, episodeLabel } from "../../format/formatters";
import { Button, Spinner } from "../../ui/controls";
import { Icon } from "../../ui/Icon";
import { usePlayerStore } from "../playerStore";
import { tierLabels } from "../upscalingPlan";
import { PlaybackPanel } from "./PlaybackPanel";
import { PlayerTitle } from "./PlayerTitle";
import { SeekBar } from "./SeekBar";
import { SkipButton } from "./SkipButton";
import { TracksPanel } from "./TracksPanel";
import { UpNextScreen } from "./UpNextScreen";
import { useControlsVisibility, useFocusedControl } from "./useControlsVisibility";
import { usePlayerKeys } from "./usePlayerKeys";
import { VolumeControl } from "./VolumeControl";

type Panel = "" | "tracks" | "settings";
const clickDelayMs = 220;
const preparingNoticeMs = 3000;

const stop = { onClick: (e: React.MouseEvent) => e.stopPropagation(), onDoubleClick: (e: React.MouseEvent) => e.stopPropagation() };

export function PlayerScreen() {
  const open = usePlayerStore((s) => s.open);
  const mini = usePlayerStore((s) => s.mini);
  const item = usePlayerStore((s) => s.item);
  const postPlay = usePlayerStore((s) => s.postPlay);
  const error = usePlayerStore((s) => s.error);
  const full = open && !!item && !mini;
  // Held here, not in the drawn content, so that post-play leaves an open panel as it was.
  const [panel, setPanel] = useState<Panel>("");
  useEffect(() => {
    if (!full) setPanel("");
  }, [full]);
  useEffect(() => {
    const shell = document.querySelector(".app-shell");
    if (!full || !shell) return;
    // Inert as well, so that Tab runs through the player's controls, not the hidden shell's.
    shell.setAttribute("aria-hidden", "true");
    shell.setAttribute("inert", "");
    return () => {
      shell.removeAttribute("aria-hidden");
      shell.removeAttribute("inert");
    };
  }, [full]);
  if (!full) return null;
  if (postPlay && !error) return <UpNextScreen key={item.id} />;
  return <PlayerContent panel={panel} setPanel={setPanel} />;
}

/** The picture: the screen itself, not its controls. A press and its release must both land on
 *  it to pause, since a click goes to the nearest element that holds both ends of the press. */
const onPicture = (target: EventTarget | null) =>
  target instanceof Element && !target.closest(".player-top, .player-bottom, .player-error, .skip-button");

function usePreparingNotice(preparing: boolean) {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (!preparing) return setShown(false);
    const timer = setTimeout(() => setShown(true), preparingNoticeMs);
    return () => clearTimeout(timer);
  }, [preparing]);
  return shown;
}

function PlayerContent({ panel, setPanel }: { panel: Panel; setPanel: (panel: Panel | ((current: Panel) => Panel)) => void }) {
  const p = usePlayerStore();
  // The offline screen keeps the server it lost; nothing is asked of it, a conversion neither.
  const server = useAccountStore(reachableServer);
  const item = p.item!;
  const press = useRef({ down: false, up: false });
  const [scrubbing, setScrubbing] = useState(false);
  const [flash, setFlash] = useState<{ icon: string; key: number } | null>(null);
  const clickTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const preparing = usePreparingNotice(p.enhance.preparing);
  const focused = useFocusedControl();
  const { visible, poke } = useControlsVisibility(p.paused || p.ended, panel !== "" || scrubbing || focused || p.countdown !== null);

  const loading = !p.firstFrame && !p.error;
  const idle = !visible && !loading && !p.error;
  const showFlash = useCallback((icon?: string) => icon && setFlash({ icon, key: Date.now() }), []);
  const onKeyHandled = useCallback(
    (icon?: string) => {
      showFlash(icon);
      poke();
    },
    [poke, showFlash],
  );
  usePlayerKeys(onKeyHandled);
  useEffect(() => () => void (clickTimer.current && clearTimeout(clickTimer.current)), []);

  const pressedOnPicture = () => press.current.down && press.current.up;
  const click = () => {
    if (!pressedOnPicture()) return;
    if (panel) return setPanel("");
    if (clickTimer.current) return;
    const state = usePlayerStore.getState();
    const blocked = loading || !!state.error;
    const wasPaused = state.paused;
    clickTimer.current = setTimeout(() => {
      clickTimer.current = null;
      if (blocked) return;
      usePlayerStore.getState().togglePause();
      showFlash(wasPaused ? "play" : "pause");
    }, clickDelayMs);
  };
  const doubleClick = () => {
    if (!pressedOnPicture()) return;
    if (clickTimer.current) clearTimeout(clickTimer.current);
    clickTimer.current = null;
    void p.toggleFullscreen();
  };
  // A sideways-only wheel turn leaves the volume alone.
  const wheel = (event: React.WheelEvent) => event.deltaY !== 0 && p.setVolume(p.volume + (event.deltaY < 0 ? 5 : -5));

  const cover = item.type === "episode" ? item.grandparentArt || item.art : item.art;
  const longForm = p.duration >= 3600;
  const episode = item.type === "episode";
  const badge = p.delivery?.mode === "transcode" ? p.delivery.label : p.delivery?.mode === "local" ? "Offline" : "";
  const tierLabel = tierLabels[p.enhance.active];
  const subOn = p.subKey !== "" && p.subTracks.some((t) => t.key === p.subKey);
  const togglePanel = (which: Panel) => setPanel((current) => (current === which ? "" : which));
  return (
    <div
      className={["player", idle && "idle", loading && "loading"].filter(Boolean).join(" ")}
      onMouseMove={poke}
      onPointerDownCapture={(event) => (press.current = { down: onPicture(event.target), up: false })}
      onPointerUpCapture={(event) => (press.current.up = onPicture(event.target))}
      onClick={click}
      onDoubleClick={doubleClick}
      onWheel={wheel}
    >
      {(loading || p.error) && server && cover && (
        <div className="player-cover">
          <img src={server.image(cover, 1280, 720)} alt="" draggable={false} />
        </div>
      )}
      <div className="player-gradient top" />
      <div className="player-gradient bottom" />
      <div className="player-top" data-drag-region {...stop}>
        <button type="button" className="player-back" aria-label="Back to browsing" title="Keep playing in the corner" onClick={() => void p.minimize()}>
          <Icon name="arrowLeft" size={22} />
        </button>
        {!p.fullscreen && <WindowControls />}
      </div>
      {(loading || p.buffering || p.seeking || preparing) && !p.error && (
        <div className="player-center">
          <Spinner size={44} />
          {preparing && (
            <p className="player-preparing">
              Preparing {tierLabel} upscaling
              <small>First time on this computer only</small>
            </p>
          )}
        </div>
      )}
      {flash && !loading && (
        <div key={flash.key} className="player-flash">
          <Icon name={flash.icon} size={34} />
        </div>
      )}
      {p.error && (
        <div className="player-error" role="alert" {...stop}>
          <Icon name="alert" size={28} />
          <h2>Playback stopped</h2>
          <p>{p.error}</p>
          <div className="player-error-actions">
            {p.terminated || !server ? (
              <Button variant="primary" onClick={() => void p.close()}>
                Close
              </Button>
            ) : (
              <>
                <Button
                  variant="primary"
                  icon="refresh"
                  onClick={() => void p.play(item, { offsetMs: p.position * 1000, quality: p.quality === "original" ? "1080" : p.quality })}
                >
                  Try converting
                </Button>
                <Button variant="ghost" onClick={() => void p.close()}>
                  Close
                </Button>
              </>
            )}
          </div>
        </div>
      )}
      <SkipButton />
      {!p.error && (
        <div className="player-bottom" {...stop}>
          <div className="player-head">
            <PlayerTitle item={item} />
            <span className="player-delivery">{badge}</span>
          </div>
          <SeekBar onScrub={setScrubbing} />
          <div className="player-controls">
            <div className="player-controls-left">
              <VolumeControl />
              <span className="player-time">
                {formatClock(p.position, longForm)} <span className="player-duration">/ {formatClock(p.duration, longForm)}</span>
              </span>
            </div>
            <div className="player-controls-centre">
              {episode && (
                <button
                  type="button"
                  className="player-icon"
                  aria-label="Previous episode"
                  title={p.prevUp ? `Previous: ${episodeLabel(p.prevUp)} ${p.prevUp.title}` : undefined}
                  disabled={!p.prevUp}
                  onClick={() => void p.playPrevious()}
                >
                  <Icon name="skipPrev" size={22} />
                </button>
              )}
              <button type="button" className="player-icon" aria-label="Back 10 seconds" title="Back 10 seconds" onClick={() => p.seekBy(-10)}>
                <Icon name="replay10" size={24} />
              </button>
              <button type="button" className="player-icon big" aria-label={p.paused ? "Play" : "Pause"} onClick={() => p.togglePause()}>
                <Icon name={p.paused || p.ended ? "play" : "pause"} size={28} />
              </button>
              <button type="button" className="player-icon" aria-label="Forward 10 seconds" title="Forward 10 seconds" onClick={() => p.seekBy(10)}>
                <Icon name="forward10" size={24} />
              </button>
              {episode && (
                <button
                  type="button"
                  className="player-icon"
                  aria-label="Next episode"
                  title={p.nextUp ? `Next: ${episodeLabel(p.nextUp)} ${p.nextUp.title}` : undefined}
                  disabled={!p.nextUp}
                  onClick={() => void p.playNext()}
                >
                  <Icon name="skipNext" size={22} />
                </button>
              )}
            </div>
            <div className="player-controls-right">
              <button
                type="button"
                className={["player-icon", panel === "tracks" && "on", subOn && "lit"].filter(Boolean).join(" ")}
                aria-label="Audio and subtitles"
                title="Audio and subtitles"
                onClick={() => togglePanel("tracks")}
              >
                <Icon name="captions" size={23} />
              </button>
              <button type="button" className={panel === "settings" ? "player-icon on" : "player-icon"} aria-label="Playback settings" title="Playback settings" onClick={() => togglePanel("settings")}>
                <Icon name="settings" size={22} />
              </button>
              <button
                type="button"
                className="player-icon"
                aria-label={p.fullscreen ? "Exit full screen" : "Full screen"}
                title={p.fullscreen ? "Exit full screen" : "Full screen"}
                onClick={() => void p.toggleFullscreen()}
              >
                <Icon name={p.fullscreen ? "collapse" : "expand"} size={21} />
              </button>
            </div>
          </div>
          {panel === "tracks" && <TracksPanel onClose={() => setPanel("")} />}
          {panel === "settings" && <PlaybackPanel onClose={() => setPanel("")} />}
        </div>
      )}
    </div>
  );
}
