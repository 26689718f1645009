// A titled row of cards that scrolls sideways between two paddles.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import type { LibraryItem } from "../../plex/items";
import { Icon } from "../../ui/Icon";
import { LandscapeCard, PosterCard } from "./PosterCard";

/** Which paddles a row shows: none within 8 pixels of either end. */
export function paddlesFor(scrollLeft: number, clientWidth: number, scrollWidth: number) {
  return { left: scrollLeft >= 8, right: scrollLeft + clientWidth < scrollWidth - 8 };
}

export function Shelf({
  title,
  subtitle,
  onViewAll,
  children,
  className,
  kind = "poster",
}: {
  title: string;
  subtitle?: string;
  onViewAll?: () => void;
  children: ReactNode;
  className?: string;
  kind?: "poster" | "landscape" | "people";
}) {
  const row = useRef<HTMLDivElement>(null);
  const [paddles, setPaddles] = useState({ left: false, right: false });
  const check = useCallback(() => {
    const element = row.current;
    if (element) setPaddles(paddlesFor(element.scrollLeft, element.clientWidth, element.scrollWidth));
  }, []);
  useEffect(() => {
    const element = row.current;
    if (!element) return;
    check();
    const resize = new ResizeObserver(check);
    resize.observe(element);
    const children = new MutationObserver(check);
    children.observe(element, { childList: true });
    return () => {
      resize.disconnect();
      children.disconnect();
    };
  }, [check]);
  const scroll = (direction: 1 | -1) => {
    const element = row.current;
    if (element) element.scrollBy({ left: direction * (element.clientWidth - 120), behavior: "smooth" });
  };
  return (
    <section className={["shelf", `shelf-${kind}`, className].filter(Boolean).join(" ")}>
      <div className="shelf-head">
        {onViewAll ? (
          <button type="button" className="shelf-title shelf-title-link" onClick={onViewAll}>
            <h2>{title}</h2>
            <Icon name="next" size={18} />
          </button>
        ) : (
          <h2 className="shelf-title">{title}</h2>
        )}
        {subtitle && <span className="shelf-subtitle">{subtitle}</span>}
      </div>
      <div className="shelf-frame">
        <button type="button" tabIndex={-1} className={paddles.left ? "paddle left" : "paddle left hidden"} aria-label="Scroll left" onClick={() => scroll(-1)}>
          <Icon name="back" size={22} />
        </button>
        <div className="shelf-row" ref={row} onScroll={check}>
          {children}
        </div>
        <button type="button" tabIndex={-1} className={paddles.right ? "paddle right" : "paddle right hidden"} aria-label="Scroll right" onClick={() => scroll(1)}>
          <Icon name="next" size={22} />
        </button>
      </div>
    </section>
  );
}

export function ItemShelf({
  title,
  items,
  onViewAll,
  continueWatching = false,
  landscape,
}: {
  title: string;
  items: LibraryItem[];
  onViewAll?: () => void;
  continueWatching?: boolean;
  landscape?: boolean;
}) {
  if (items.length === 0) return null;
  const wide = landscape ?? (continueWatching || items.every((item) => item.type === "episode" || item.type === "clip"));
  return (
    <Shelf title={title} onViewAll={onViewAll} kind={wide ? "landscape" : "poster"}>
      {items.map((item) =>
        wide ? <LandscapeCard key={item.id} item={item} continueWatching={continueWatching} /> : <PosterCard key={item.id} item={item} />,
      )}
    </Shelf>
  );
}
