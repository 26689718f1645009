// Up Next: the running video shrinks into a frame beside the next episode, whose button fills
// while post-play counts down; below, the season's episodes and related shows.
import { useEffect, useLayoutEffect, useRef } from "react";
import { useAccountStore } from "../../account/accountStore";
import { reachableServer } from "../../account/reachableServer";
import { WindowControls } from "../../boot/WindowControls";
import { artworkPick, episodeLabel, formatClock, formatRuntime } from "../../format/formatters";
import { Backdrop } from "../../library/Backdrop";
import { FactsLine, TitleArt } from "../../library/cards/badges";
import { Shelf } from "../../library/cards/Shelf";
import { navigate } from "../../nav/navStore";
import { isDesktopShell } from "../../platform/bridge";
import type { LibraryHub, LibraryItem } from "../../plex/items";
import { Artwork } from "../../ui/controls";
import { Icon } from "../../ui/Icon";
import { childrenQuery, itemQuery, relatedQuery } from "../../ui/queryClient";
import { nativePlayer } from "../nativePlayer";
import { usePlayerStore } from "../playerStore";

/** Related shows: flattened in hub order, shows only, each once, never the current show. */
export function relatedShows(hubs: LibraryHub[], currentShowId: string): LibraryItem[] {
  const seen = new Set<string>([currentShowId]);
  return hubs.flatMap((hub) => hub.items).filter((item) => item.type === "show" && !seen.has(item.id) && (seen.add(item.id), true));
}

/** The video's place: one physical pixel larger than the frame on every side, so no seam shows. */
export const videoRectFor = (rect: { x: number; y: number; width: number; height: number }, ratio: number) => ({
  x: Math.round(rect.x * ratio - 1),
  y: Math.round(rect.y * ratio - 1),
  width: Math.round(rect.width * ratio + 2),
  height: Math.round(rect.height * ratio + 2),
});

function useVideoInFrame(root: React.RefObject<HTMLDivElement | null>, frame: React.RefObject<HTMLButtonElement | null>) {
  useLayoutEffect(() => {
    let pending = 0;
    const place = () => {
      cancelAnimationFrame(pending);
      pending = requestAnimationFrame(() => {
        const box = frame.current?.getBoundingClientRect();
        const element = root.current;
        if (!box || !element) return;
        element.style.setProperty("--up-x", `${box.x}px`);
        element.style.setProperty("--up-y", `${box.y}px`);
        element.style.setProperty("--up-w", `${box.width}px`);
        element.style.setProperty("--up-h", `${box.height}px`);
        element.classList.add("placed");
        if (isDesktopShell) void nativePlayer.rect(videoRectFor(box, window.devicePixelRatio || 1)).catch(() => {});
      });
    };
    place();
    const watch = new ResizeObserver(place);
    if (frame.current) watch.observe(frame.current);
    window.addEventListener("resize", place);
    return () => {
      cancelAnimationFrame(pending);
      watch.disconnect();
      window.removeEventListener("resize", place);
      if (isDesktopShell) void nativePlayer.rect(null).catch(() => {});
    };
  }, [root, frame]);
}

/** Any input stops the countdown for good; Escape and Backspace return, f toggles full screen. */
function useUpNextInput() {
  useEffect(() => {
    const cancel = () => {
      const p = usePlayerStore.getState();
      if (p.countdown !== null) p.cancelCountdown();
    };
    const onKey = (event: KeyboardEvent) => {
      cancel();
      const p = usePlayerStore.getState();
      if (event.key === "Escape" || event.key === "Backspace") {
        event.preventDefault();
        p.dismissPostPlay();
      } else if (event.key === "F11" || ((event.key === "f" || event.key === "F") && !event.ctrlKey && !event.metaKey && !event.altKey)) {
        event.preventDefault();
        void p.toggleFullscreen();
      }
    };
    const onMove = (event: MouseEvent) => (event.movementX !== 0 || event.movementY !== 0) && cancel();
    const passive = { capture: true, passive: true };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", cancel, passive);
    window.addEventListener("mousemove", onMove, passive);
    window.addEventListener("wheel", cancel, passive);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", cancel, passive);
      window.removeEventListener("mousemove", onMove, passive);
      window.removeEventListener("wheel", cancel, passive);
    };
  }, []);
}

export function UpNextScreen() {
  const p = usePlayerStore();
  const server = useAccountStore(reachableServer);
  const item = p.item!;
  const root = useRef<HTMLDivElement>(null);
  const frame = useRef<HTMLButtonElement>(null);
  const playButton = useRef<HTMLButtonElement>(null);
  const nextQuery = itemQuery(p.nextUp?.id ?? "", { enabled: !!server && !!p.nextUp });
  const next = nextQuery.data && nextQuery.data.id === p.nextUp?.id ? nextQuery.data : p.nextUp;
  useVideoInFrame(root, frame);
  useUpNextInput();
  useEffect(() => (playButton.current ?? frame.current)?.focus({ preventScroll: true }), []);

  const remaining = Math.max(0, p.duration - p.position);
  const progress = p.duration > 0 ? Math.min(100, (p.position / p.duration) * 100) : 0;
  const counting = p.countdown !== null && p.countdownTotal > 0;
  return (
    <div ref={root} className="player up-next" role="dialog" aria-modal="true" aria-labelledby="up-next-label">
      {server && (
        <div className="up-next-scene">
          <Backdrop item={next ?? item} className="up-next-backdrop" />
        </div>
      )}
      <div className="up-next-top" data-drag-region="">
        {!p.fullscreen && <WindowControls />}
      </div>
      <div className="up-next-head">
        <div className="up-next-now">
          <button ref={frame} type="button" className="up-next-video" aria-label={`Return to ${item.title}`} onClick={() => p.dismissPostPlay()}>
            <span className="up-next-video-cue" aria-hidden="true">
              <Icon name="play" size={24} />
            </span>
          </button>
          <div className="up-next-progress">
            <span>
              {episodeLabel(item)} · {item.title}
            </span>
            <span className="up-next-left">−{formatClock(remaining)}</span>
          </div>
          <div className="up-next-bar">
            <div style={{ width: `${progress}%` }} />
          </div>
        </div>
        <div className="up-next-info">
          <p className="micro" id="up-next-label">
            {next || p.episodeContext === "looking" ? "Up next" : "More to watch"}
          </p>
          <TitleArt item={item} logo={item.logo} className="up-next-logo" maxWidth={300} maxHeight={64} level={2} />
          {next ? (
            <>
              <h1 className="up-next-title">{next.title}</h1>
              <FactsLine item={{ ...next, viewOffset: 0, originallyAvailableAt: "" }} withFormats={false} />
              {next.summary && <p className="up-next-summary">{next.summary}</p>}
              <button ref={playButton} type="button" className={counting ? "btn primary lg up-next-play counting" : "btn primary lg up-next-play"} onClick={() => void p.playNext()}>
                {counting && <span className="up-next-fill" style={{ width: `${(1 - p.countdown! / p.countdownTotal) * 100}%` }} />}
                <Icon name="play" size={17} />
                <span className="up-next-play-text">Play next episode</span>
              </button>
            </>
          ) : (
            // Only a lookup that placed the episode can tell it is the last one.
            p.episodeContext === "known" && <p className="up-next-summary">You’ve reached the end of this series.</p>
          )}
        </div>
      </div>
      {server && <UpNextShelves item={item} nextId={p.nextUp?.id ?? ""} />}
    </div>
  );
}

function UpNextShelves({ item, nextId }: { item: LibraryItem; nextId: string }) {
  const children = childrenQuery(item.parentId);
  const related = relatedQuery(item.grandparentId);
  const episodes = (children.data ?? []).filter((e) => e.type === "episode");
  const shows = relatedShows(related.data ?? [], item.grandparentId);
  const shelf = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const row = shelf.current?.querySelector<HTMLElement>(".shelf-row") ?? null;
    const card = row?.children[Math.max(0, episodes.findIndex((e) => e.id === item.id) - 1)] as HTMLElement | undefined;
    if (row && card) row.scrollLeft = card.offsetLeft - row.offsetLeft - parseFloat(getComputedStyle(row).paddingLeft || "0");
  }, [episodes.length]);
  if (!episodes.length && !shows.length) return null;
  const p = usePlayerStore.getState();
  const choose = (episode: LibraryItem) => (episode.id === item.id ? p.dismissPostPlay() : void p.play(episode, { resume: true, quality: p.quality }));
  const openShow = async (show: LibraryItem) => {
    await usePlayerStore.getState().close();
    navigate({ name: "item", id: show.id, title: show.title });
  };
  return (
    <div className="up-next-rows">
      {episodes.length > 0 && (
        <div ref={shelf}>
          <Shelf title={item.parentIndex ? `Season ${item.parentIndex}` : "Episodes"} kind="landscape" className="up-next-shelf">
            {episodes.map((e) => (
              <EpisodeCard key={e.id} item={e} current={e.id === item.id} caption={e.id === item.id ? "Now playing" : e.id === nextId ? "Up next" : formatRuntime(e.duration)} onChoose={() => choose(e)} />
            ))}
          </Shelf>
        </div>
      )}
      {shows.length > 0 && (
        <Shelf title="Related shows" kind="landscape">
          {shows.map((s) => (
            <EpisodeCard key={s.id} item={s} current={false} caption={s.year ? String(s.year) : ""} onChoose={() => void openShow(s)} />
          ))}
        </Shelf>
      )}
    </div>
  );
}

export function EpisodeCard({ item, current, caption, onChoose }: { item: LibraryItem; current: boolean; caption: string; onChoose: () => void }) {
  const server = useAccountStore(reachableServer);
  const name = item.type === "episode" ? `${item.index}. ${item.title}` : item.title;
  const art = artworkPick(item, "landscape");
  const progress = !current && item.type === "episode" && item.viewOffset && item.duration ? Math.max(3, (item.viewOffset / item.duration) * 100) : 0;
  return (
    <div
      role="button"
      tabIndex={0}
      aria-label={name}
      aria-current={current || undefined}
      className={current ? "up-next-card current" : "up-next-card"}
      onClick={onChoose}
      onKeyDown={(event) => {
        if (event.key !== "Enter" && event.key !== " ") return;
        event.preventDefault();
        onChoose();
      }}
    >
      <div className="up-next-card-art">
        <Artwork src={server && art ? server.image(art, 400, 225) : undefined} fallback={<span>{name}</span>} />
        <span className="up-next-card-hover" />
        {item.type === "episode" && !current && (
          <span className="up-next-card-badge">
            <Icon name="play" size={18} />
          </span>
        )}
        {progress > 0 && <span className="up-next-card-progress" style={{ width: `${progress}%` }} />}
      </div>
      <span className="up-next-card-name" title={name}>
        {name}
      </span>
      <span className="up-next-card-caption">{caption}</span>
    </div>
  );
}
