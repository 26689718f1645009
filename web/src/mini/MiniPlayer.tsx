// The mini player's page: shows what the main page sends, sends back what the user does.
import { useEffect, useRef, useState } from "react";
import { invokeCommand, listenEvent } from "../platform/commands";
import type { MiniActionType, MiniStatePayload } from "../player/mini";
import { Spinner } from "../ui/controls";
import { Icon } from "../ui/Icon";
import { startDrag } from "./dragGesture";

export function sendMiniAction(type: MiniActionType): void {
  invokeCommand("plugin:event|emit_to", { target: "main", event: "mini:action", payload: { type } }).catch(() => {});
}

export function MiniPlayer() {
  const [state, setState] = useState<MiniStatePayload | null>(null);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const stop = listenEvent<MiniStatePayload>("mini:state", (payload) => setState(payload));
    sendMiniAction("ready");
    return stop;
  }, []);

  // Until the main page says what plays, paint nothing: the video beneath shows through.
  if (!state) return <div className="mini-player" />;
  const waiting = (state.loading || state.buffering) && !state.error;
  const progress = state.duration > 0 ? Math.min(100, (state.position / state.duration) * 100) : 0;
  const button = (type: MiniActionType) => (event: React.MouseEvent) => {
    event.stopPropagation();
    sendMiniAction(type);
  };

  return (
    <div
      ref={root}
      className={`mini-player${state.loading || state.error ? " loading" : ""}`}
      onPointerDown={(event) => root.current && startDrag(event.nativeEvent, root.current)}
      // Not dblclick: WebKit sends none when what the second press landed on is redrawn before the
      // release, and the mini redraws with every state the main page sends. The release still
      // carries the system's click count.
      onMouseUp={(event) => event.button === 0 && event.detail === 2 && sendMiniAction("expand")}
    >
      <div className="mini-scrim" />
      <div className="mini-top">
        <button type="button" className="mini-icon" aria-label="Back to full screen player" title="Expand" onClick={button("expand")}>
          <Icon name="expand" size={17} />
        </button>
        <button type="button" className="mini-icon" aria-label="Stop playback" title="Close" onClick={button("close")}>
          <Icon name="x" size={18} />
        </button>
      </div>
      <div className="mini-center">
        {waiting ? (
          <Spinner size={30} />
        ) : state.error ? (
          <span className="mini-error">Playback stopped</span>
        ) : (
          <>
            <button type="button" className="mini-icon" aria-label="Back 10 seconds" onClick={button("back")}>
              <Icon name="replay10" size={22} />
            </button>
            <button type="button" className="mini-icon big" aria-label={state.paused ? "Play" : "Pause"} onClick={button("toggle")}>
              <Icon name={state.paused || state.ended ? "play" : "pause"} size={26} />
            </button>
            <button type="button" className="mini-icon" aria-label="Forward 10 seconds" onClick={button("forward")}>
              <Icon name="forward10" size={22} />
            </button>
          </>
        )}
      </div>
      <div className="mini-caption">
        <strong>{state.title}</strong>
        {state.subtitle !== "" && <span>{state.subtitle}</span>}
      </div>
      <div className="mini-progress">
        <div style={{ width: `${progress}%` }} />
      </div>
    </div>
  );
}
