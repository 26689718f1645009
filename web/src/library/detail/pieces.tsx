// The pieces that the item screens share: hero, synopsis, action buttons and shelves.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useAccountStore } from "../../account/accountStore";
import { extraLabel, formatRuntime, isWatched } from "../../format/formatters";
import { back, navigate } from "../../nav/navStore";
import type { LibraryItem } from "../../plex/items";
import { useSettingsStore } from "../../stores/settingsStore";
import { Artwork, Button, IconButton } from "../../ui/controls";
import { Icon } from "../../ui/Icon";
import { openMenu } from "../../ui/menus";
import { relatedQuery } from "../../ui/queryClient";
import { Backdrop } from "../Backdrop";
import { TitleArt } from "../cards/badges";
import { PersonCard, PosterCard } from "../cards/PosterCard";
import { Shelf } from "../cards/Shelf";
import { markWatched, playItem } from "../itemActions";
import { itemMenu } from "../itemMenu";

export function DetailHero({ item, backdrop, wash, title, children }: { item: LibraryItem; backdrop?: LibraryItem | null; wash?: LibraryItem["ultraBlur"]; title?: ReactNode; children: ReactNode }) {
  return (
    <section className="detail-hero">
      <Backdrop item={backdrop === undefined ? item : backdrop} className="detail-backdrop" wash={wash} />
      <header className="detail-head page-pad">
        <div className="detail-head-block">
          {title ?? <TitleArt item={item} maxWidth={440} maxHeight={140} />}
          {children}
        </div>
      </header>
    </section>
  );
}

export function Synopsis({ text }: { text: string }) {
  const paragraph = useRef<HTMLParagraphElement>(null);
  const [expandable, setExpandable] = useState(false);
  const [open, setOpen] = useState(false);
  useEffect(() => setOpen(false), [text]);
  useLayoutEffect(() => {
    const element = paragraph.current;
    if (element && !open) setExpandable(element.scrollHeight - element.clientHeight > 2);
  }, [text, open]);
  if (!text) return null;
  if (!expandable) {
    return (
      <p ref={paragraph} className="synopsis">
        {text}
      </p>
    );
  }
  const toggle = () => setOpen((value) => !value);
  return (
    <p
      ref={paragraph}
      className={open ? "synopsis expandable open" : "synopsis expandable"}
      role="button"
      tabIndex={0}
      aria-expanded={open}
      title={open ? undefined : "Show the full description"}
      onClick={toggle}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          toggle();
        }
      }}
    >
      {text}
    </p>
  );
}

export function WatchedButton({ item }: { item: LibraryItem }) {
  const percent = useSettingsStore((state) => state.watchedPercent);
  const watched = isWatched(item, percent);
  return (
    <Button
      variant="ghost"
      className={watched ? "watched-btn on" : "watched-btn"}
      icon={watched ? "check" : "plus"}
      label={watched ? "Watched" : "Mark watched"}
      onClick={() => void markWatched(item, !watched)}
    />
  );
}

export function MoreButton({ item, afterDelete = back }: { item: LibraryItem; afterDelete?: () => void }) {
  return (
    <IconButton
      round
      icon="dots"
      label="More actions"
      onClick={(event) => openMenu(itemMenu(item, { detail: true, onDeleted: afterDelete }), event.currentTarget)}
    />
  );
}

export function TrailerButton({ item }: { item: LibraryItem }) {
  const trailer = item.extras.find((extra) => extra.subtype === "trailer" && extra.media.length > 0);
  if (!trailer) return null;
  return <Button variant="ghost" icon="film" label="Trailer" onClick={() => void playItem(trailer, { resume: false })} />;
}

interface Person {
  id: string;
  name: string;
  role: string;
  thumb: string;
}

/** Roles, then directors, then the first three writers, with photos from the raw entries. */
export function castOf(item: LibraryItem): Person[] {
  const photo = (list: unknown, tag: string) => {
    const entries = Array.isArray(list) ? list : list ? [list] : [];
    const found = entries.find((entry) => entry && typeof entry === "object" && (entry as Record<string, unknown>).tag === tag) as Record<string, unknown> | undefined;
    return typeof found?.thumb === "string" ? found.thumb : "";
  };
  return [
    ...item.roles.map((role) => ({ id: role.id, name: role.tag, role: role.role, thumb: role.thumb })),
    ...item.directors.map((person) => ({ id: person.id, name: person.tag, role: "Director", thumb: photo(item.raw.Director, person.tag) })),
    ...item.writers.slice(0, 3).map((person) => ({ id: person.id, name: person.tag, role: "Writer", thumb: photo(item.raw.Writer, person.tag) })),
  ];
}

export function CastShelf({ item, title = "Cast & Crew" }: { item: LibraryItem; title?: string }) {
  const people = castOf(item);
  if (people.length === 0) return null;
  return (
    <Shelf title={title} kind="people">
      {people.map((person, i) => (
        <PersonCard
          key={`${person.id}-${i}`}
          name={person.name}
          role={person.role}
          thumb={person.thumb}
          onClick={person.id ? () => navigate({ name: "person", id: person.id, title: person.name, thumb: person.thumb || undefined }) : undefined}
        />
      ))}
    </Shelf>
  );
}

export function ExtrasShelf({ item }: { item: LibraryItem }) {
  const server = useAccountStore((state) => state.server);
  const extras = item.extras.filter((extra) => extra.media.length > 0);
  if (extras.length === 0) return null;
  const play = (extra: LibraryItem) => void playItem(extra, { resume: false });
  return (
    <Shelf title="Trailers & Extras" kind="landscape">
      {extras.map((extra) => (
        <div
          key={extra.id}
          className="card extra-card"
          role="button"
          tabIndex={0}
          aria-label={extra.title}
          onClick={() => play(extra)}
          onKeyDown={(event) => {
            if (event.key === "Enter") play(extra);
          }}
        >
          <div className="card-cover landscape">
            <Artwork src={server?.image(extra.thumb, 400, 225)} alt="" />
            <span className="card-shade" />
            <span className="extra-play">
              <Icon name="play" size={18} />
            </span>
          </div>
          <div className="card-caption">
            <div className="card-title">{extra.title}</div>
            <div className="card-meta">{[extraLabel(extra), formatRuntime(extra.duration)].filter(Boolean).join(" · ")}</div>
          </div>
        </div>
      ))}
    </Shelf>
  );
}

export function RelatedShelves({ item }: { item: LibraryItem }) {
  const related = relatedQuery(item.id);
  const hubs = (related.data ?? [])
    .map((hub) => ({ ...hub, items: hub.items.filter((entry) => (entry.type === "movie" || entry.type === "show") && entry.id !== item.id) }))
    .filter((hub) => hub.items.length > 0)
    .slice(0, 3);
  return (
    <>
      {hubs.map((hub) => (
        <Shelf key={hub.id} title={hub.title}>
          {hub.items.map((entry) => (
            <PosterCard key={entry.id} item={entry} />
          ))}
        </Shelf>
      ))}
    </>
  );
}
