// The preview that floats beside a card once the pointer has rested on it; mounted once.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useAccountStore } from "../../account/accountStore";
import { artworkPick, episodeLabel, formatRuntime } from "../../format/formatters";
import { useNavStore } from "../../nav/navStore";
import { Artwork } from "../../ui/controls";
import { RatingBadges } from "./badges";
import { placePreview, useHoverPreviewStore } from "./hoverPreviewStore";

export function HoverPreview() {
  const { item, rect, anchor } = useHoverPreviewStore();
  const server = useAccountStore((state) => state.server);
  const panel = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number; side: string } | null>(null);

  useEffect(() => {
    const hide = () => useHoverPreviewStore.getState().hide();
    const onMove = () => {
      const shown = useHoverPreviewStore.getState().anchor;
      if (shown && (!shown.isConnected || !shown.matches(":hover"))) hide();
    };
    window.addEventListener("wheel", hide, { passive: true });
    window.addEventListener("keydown", hide, true);
    window.addEventListener("input", hide, true);
    window.addEventListener("pointermove", onMove, { passive: true });
    const unsubscribe = useNavStore.subscribe(hide);
    return () => {
      window.removeEventListener("wheel", hide);
      window.removeEventListener("keydown", hide, true);
      window.removeEventListener("input", hide, true);
      window.removeEventListener("pointermove", onMove);
      unsubscribe();
    };
  }, []);

  useLayoutEffect(() => {
    setPlace(null);
    if (!item || !rect || !panel.current) return;
    const { width, height } = panel.current.getBoundingClientRect();
    setPlace(placePreview(rect, width, height, { width: window.innerWidth, height: window.innerHeight }));
  }, [item, rect, anchor]);

  if (!item || !rect || !server) return null;
  const backdrop = artworkPick(item, "backdrop");
  const facts = [
    item.type === "episode" ? episodeLabel(item) : item.year ? String(item.year) : "",
    item.type === "show" ? (item.childCount ? `${item.childCount} season${item.childCount === 1 ? "" : "s"}` : "") : formatRuntime(item.duration),
    item.genres.slice(0, 2).map((genre) => genre.tag).join(", "),
  ].filter(Boolean);
  return (
    <div
      ref={panel}
      className={place ? `hover-preview from-${place.side}` : "hover-preview measuring"}
      style={place ? { left: place.left, top: place.top } : { left: -9999, top: -9999 }}
      aria-hidden="true"
    >
      {backdrop && (
        <div className="preview-art">
          <Artwork src={server.image(backdrop, 360, 202)} alt="" />
          {item.logo && <img className="preview-logo" src={server.image(item.logo, 200, 64, { format: "png" })} alt="" />}
        </div>
      )}
      <div className="preview-body">
        {!item.logo && <div className="preview-title">{item.type === "episode" ? item.grandparentTitle : item.title}</div>}
        <div className="preview-facts">
          {item.contentRating && <span className="rating-badge">{item.contentRating}</span>}
          {facts.map((fact) => (
            <span key={fact}>{fact}</span>
          ))}
          <RatingBadges item={item} compact />
        </div>
        {(item.summary || item.tagline) && <p className="preview-summary">{item.summary || item.tagline}</p>}
      </div>
    </div>
  );
}
