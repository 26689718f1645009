// The timeline under the title: played and buffered time, intro and credits spans, chapter
// ticks, a preview under the pointer, and a seek on release. For the keyboard it is a slider
// whose four arrows step through the title.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { formatClock } from "../../format/formatters";
import { useSettingsStore } from "../../stores/settingsStore";
import { usePlayerStore } from "../playerStore";
import { bufferedPercent, chapterTicks, chapterTitleAt, markerSpans, playedPercent, pointerAt, previewCentre } from "./seekGeometry";
import { useSeekPreview } from "./seekPreviewLoader";

export function SeekBar({ onScrub }: { onScrub: (scrubbing: boolean) => void }) {
  const position = usePlayerStore((s) => s.position);
  const duration = usePlayerStore((s) => s.duration);
  const cacheTime = usePlayerStore((s) => s.cacheTime);
  const chapters = usePlayerStore((s) => s.chapters);
  const markers = usePlayerStore((s) => s.item?.markers);
  const bar = useRef<HTMLDivElement>(null);
  const [hover, setHover] = useState<{ x: number; t: number } | null>(null);
  const [dragTime, setDragTime] = useState<number | null>(null);
  const stopDrag = useRef<(() => void) | null>(null);
  const scrub = useRef(onScrub);
  scrub.current = onScrub;
  // A drag cut off by the bar going away (an error in its place, the screen closing) still ends:
  // otherwise the controls stay pinned for good.
  useEffect(
    () => () => {
      if (!stopDrag.current) return;
      stopDrag.current();
      scrub.current(false);
    },
    [],
  );

  const at = (clientX: number) => {
    const rect = bar.current!.getBoundingClientRect();
    return pointerAt(clientX, rect.left, rect.width, usePlayerStore.getState().duration);
  };

  const press = (event: ReactPointerEvent) => {
    if (duration <= 0) return;
    event.preventDefault();
    const start = at(event.clientX);
    setDragTime(start.t);
    setHover(start);
    onScrub(true);
    const move = (e: PointerEvent) => {
      const point = at(e.clientX);
      setDragTime(point.t);
      setHover(point);
    };
    const end = () => {
      stopDrag.current?.();
      setDragTime(null);
      setHover(null);
      onScrub(false);
    };
    const release = (e: PointerEvent) => {
      end();
      usePlayerStore.getState().seek(at(e.clientX).t);
    };
    // A release the window never saw (the pointer taken by the system) ends the drag where the
    // title stands: the last place the pointer was seen is not a place the user chose.
    const cancel = () => end();
    stopDrag.current = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", release);
      window.removeEventListener("pointercancel", cancel);
      stopDrag.current = null;
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", release);
    window.addEventListener("pointercancel", cancel);
  };

  // Left and Right reach the player's own keys, which step by the seek step (a minute with Shift)
  // and flash; Up and Down, the volume's keys elsewhere, step the same way here.
  const key = (event: React.KeyboardEvent) => {
    const direction = event.key === "ArrowUp" ? 1 : event.key === "ArrowDown" ? -1 : 0;
    if (!direction || duration <= 0) return;
    event.preventDefault();
    event.stopPropagation();
    usePlayerStore.getState().seekBy(direction * (event.shiftKey ? 60 : useSettingsStore.getState().seekStep));
  };

  const dragging = dragTime !== null;
  const played = playedPercent(dragging ? dragTime : position, duration);
  const longForm = duration >= 3600;
  const width = bar.current?.getBoundingClientRect().width ?? 0;
  const preview = hover && duration > 0 ? usePlayerStore.getState().previewAt(hover.t) : "";
  const previewImage = useSeekPreview(preview);
  const chapterTitle = hover ? chapterTitleAt(chapters, hover.t) : "";
  return (
    <div
      ref={bar}
      className={dragging ? "timeline dragging" : "timeline"}
      role="slider"
      tabIndex={0}
      aria-label="Seek"
      aria-valuemin={0}
      aria-valuemax={Math.round(duration)}
      aria-valuenow={Math.round(position)}
      aria-valuetext={`${formatClock(position, longForm)} of ${formatClock(duration, longForm)}`}
      onKeyDown={key}
      onPointerDown={press}
      onPointerMove={(e) => !dragging && duration > 0 && setHover(at(e.clientX))}
      onPointerLeave={() => !dragging && setHover(null)}
    >
      <div className="timeline-track">
        <div className="timeline-buffered" style={{ width: `${bufferedPercent(cacheTime, position, duration)}%` }} />
        <div className="timeline-played" style={{ width: `${played}%` }} />
        {markerSpans(markers ?? [], duration).map((span) => (
          <div key={`${span.type}${span.left}`} className={`timeline-marker ${span.type}`} style={{ left: `${span.left}%`, width: `${span.width}%` }} />
        ))}
        {chapterTicks(chapters, duration).map((left) => (
          <div key={left} className="timeline-chapter" style={{ left: `${left}%` }} />
        ))}
      </div>
      {(hover || dragging) && <div className="timeline-thumb" style={{ left: `${played}%` }} />}
      {hover && duration > 0 && (
        <div className="timeline-preview" style={{ left: previewCentre(hover.x, width) }}>
          {preview && <PreviewFrame image={previewImage} />}
          <div className="timeline-preview-text">
            {chapterTitle && <span className="timeline-preview-chapter">{chapterTitle}</span>}
            <span className="timeline-preview-time">{formatClock(hover.t, longForm)}</span>
          </div>
        </div>
      )}
    </div>
  );
}

/** The thumbnail's frame, holding the image element the loader fetched (no second request). */
function PreviewFrame({ image }: { image: HTMLImageElement | null }) {
  const frame = useRef<HTMLDivElement>(null);
  useEffect(() => {
    frame.current!.replaceChildren(...(image ? [image] : []));
  }, [image]);
  return <div ref={frame} className="timeline-preview-image" />;
}
