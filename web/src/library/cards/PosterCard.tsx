// Poster (2:3), landscape (16:9) and person cards.
import { memo, useRef, type MouseEvent } from "react";
import { useAccountStore } from "../../account/accountStore";
import { artworkPick, displayTitle, episodeLabel, formatRuntime, timeLeft } from "../../format/formatters";
import type { LibraryItem } from "../../plex/items";
import { Artwork } from "../../ui/controls";
import { Icon } from "../../ui/Icon";
import { playWithVersionChoice } from "../itemActions";
import { playableTypes, type MenuContext } from "../itemMenu";
import { ProgressLine, WatchBadge } from "./badges";
import { cardHandlers, openMenuAt } from "./cardHandlers";
import { hoverHandlers } from "./hoverPreviewStore";

export type CaptionMode = "year" | "episodes" | "role" | "none";

export function posterCaption(item: LibraryItem & { roleName?: string }, mode: CaptionMode): string {
  if (mode === "none") return "";
  if (mode === "episodes") return item.leafCount ? `${item.leafCount} episodes` : "";
  if (mode === "role") return item.roleName || (item.year ? String(item.year) : "");
  if (item.type === "episode") return episodeLabel(item);
  if (item.type === "season") return item.leafCount ? `${item.leafCount} episodes` : "";
  if (item.type === "collection") return item.childCount ? `${item.childCount} titles` : "Collection";
  return item.year ? String(item.year) : "";
}

function HoverActions({ item, context }: { item: LibraryItem; context?: MenuContext }) {
  if (!playableTypes.includes(item.type)) return null;
  const stop = (event: MouseEvent) => event.stopPropagation();
  return (
    <span className="card-actions">
      <button
        type="button"
        className="card-play"
        aria-label={`Play ${item.title}`}
        tabIndex={-1}
        onClick={(event) => {
          stop(event);
          playWithVersionChoice(item);
        }}
      >
        <Icon name="play" size={18} />
      </button>
      <button
        type="button"
        className="card-more"
        aria-label="More"
        title="More"
        tabIndex={-1}
        onClick={(event) => {
          stop(event);
          openMenuAt(item, event.currentTarget, context);
        }}
      >
        <Icon name="dots" size={18} />
      </button>
    </span>
  );
}

export const PosterCard = memo(function PosterCard({
  item,
  caption = "year",
  className,
  holdArtwork = false,
  eager = false,
}: {
  item: LibraryItem;
  caption?: CaptionMode;
  className?: string;
  /** While set, a card that has not asked for its poster yet leaves it unasked (a fast scroll passing by). */
  holdArtwork?: boolean;
  /** Asks for the poster as soon as the card is drawn: for lists that draw only the cards near the view. */
  eager?: boolean;
}) {
  const server = useAccountStore((state) => state.server);
  const asked = useRef(false);
  if (!holdArtwork) asked.current = true;
  const title = item.type === "season" ? item.title : displayTitle(item);
  const meta = posterCaption(item, caption);
  return (
    <div
      className={["card poster-card", className].filter(Boolean).join(" ")}
      role="button"
      tabIndex={0}
      aria-label={item.title}
      {...cardHandlers(item)}
      {...hoverHandlers(item)}
    >
      <div className="card-cover poster">
        {asked.current && (
          <Artwork src={server?.image(artworkPick(item, "poster"), 240, 360)} alt="" eager={eager} fallback={<span className="card-fallback">{displayTitle(item)}</span>} />
        )}
        <span className="card-shade" />
        <HoverActions item={item} />
        <WatchBadge item={item} />
        <ProgressLine item={item} />
      </div>
      {caption !== "none" && (
        <div className="card-caption">
          <div className="card-title" title={title}>
            {title}
          </div>
          {meta && <div className="card-meta">{meta}</div>}
        </div>
      )}
    </div>
  );
});

export function landscapeMeta(item: LibraryItem, episodeStyle: boolean): string {
  if (item.type === "episode" && episodeStyle) return [formatRuntime(item.duration), item.viewOffset ? timeLeft(item) : ""].filter(Boolean).join(" · ");
  if (item.type === "episode") return `${episodeLabel(item)}  ${item.title}`;
  if (item.viewOffset) return timeLeft(item);
  return [item.year ? String(item.year) : "", formatRuntime(item.duration)].filter(Boolean).join(" · ");
}

export const LandscapeCard = memo(function LandscapeCard({
  item,
  continueWatching = false,
  showTitle = true,
  episodeStyle = false,
}: {
  item: LibraryItem;
  continueWatching?: boolean;
  showTitle?: boolean;
  episodeStyle?: boolean;
}) {
  const server = useAccountStore((state) => state.server);
  const image = item.type === "episode" ? item.thumb || item.grandparentArt : artworkPick(item, "landscape");
  const title = episodeStyle && item.type === "episode" ? `${item.index}. ${item.title}` : displayTitle(item);
  const context = { continueWatching };
  return (
    <div className="card landscape-card" role="button" tabIndex={0} aria-label={item.title} {...cardHandlers(item, context)} {...hoverHandlers(item)}>
      <div className="card-cover landscape">
        <Artwork src={server?.image(image, 400, 225)} alt="" fallback={<span className="card-fallback">{title}</span>} />
        {continueWatching && item.type !== "episode" && item.logo && server && (
          <img className="card-logo" src={server.image(item.logo, 220, 70, { format: "png" })} alt="" draggable={false} />
        )}
        <span className="card-shade" />
        <HoverActions item={item} context={context} />
        {episodeStyle && <WatchBadge item={item} />}
        <ProgressLine item={item} />
      </div>
      {showTitle && (
        <div className="card-caption">
          <div className="card-title" title={title}>
            {title}
          </div>
          <div className="card-meta">{landscapeMeta(item, episodeStyle)}</div>
        </div>
      )}
    </div>
  );
});

export const initialsOf = (name: string) =>
  name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((word) => word[0])
    .join("");

export function PersonCard({ name, role, thumb, onClick }: { name: string; role?: string; thumb?: string; onClick?: () => void }) {
  const server = useAccountStore((state) => state.server);
  const initials = <span className="person-initials">{initialsOf(name)}</span>;
  return (
    <button type="button" className="person-card" disabled={!onClick} onClick={onClick}>
      <span className="person-photo">{thumb && server ? <Artwork src={server.image(thumb, 160, 160)} alt="" fallback={initials} /> : initials}</span>
      <span className="person-name">{name}</span>
      {role && <span className="person-role">{role}</span>}
    </button>
  );
}
