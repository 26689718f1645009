// The item screens: movie (and every type without its own), show, season, episode, collection.
import { episodeLabel, isWatched, mediaSummary, timeLeft } from "../../format/formatters";
import { navigate } from "../../nav/navStore";
import { itemDetails, type LibraryItem } from "../../plex/items";
import { collectionChildren, onDeckOf } from "../../plex/library";
import { useSettingsStore } from "../../stores/settingsStore";
import { Button, PageLoader } from "../../ui/controls";
import { childrenQuery, itemQuery, liveQuery, serverQuery } from "../../ui/queryClient";
import { FactsLine, TitleArt } from "../cards/badges";
import { LandscapeCard, PosterCard } from "../cards/PosterCard";
import { Shelf } from "../cards/Shelf";
import { playWithVersionChoice, shuffleItem } from "../itemActions";
import { AboutPanel } from "./AboutPanel";
import { EpisodeList } from "./EpisodeList";
import { DownloadButton } from "../../downloads/DownloadButton";
import { CastShelf, DetailHero, ExtrasShelf, MoreButton, RelatedShelves, Synopsis, TrailerButton, WatchedButton } from "./pieces";

/** In progress on the movie and episode screens: started and not watched at the fixed 90 %. */
export const inProgress = (item: LibraryItem) => item.viewOffset > 0 && !isWatched(item, 90);

function PlayButtons({ item }: { item: LibraryItem }) {
  const started = inProgress(item);
  return (
    <>
      <Button variant="primary" size="lg" icon="play" label={started ? `Resume · ${timeLeft(item)}` : "Play"} onClick={() => playWithVersionChoice(item)} />
      {started && <Button variant="ghost" icon="replay10" label="From beginning" onClick={() => playWithVersionChoice(item, { offsetMs: 0, resume: false })} />}
    </>
  );
}

function ProgressBar({ item }: { item: LibraryItem }) {
  if (!inProgress(item) || !item.duration) return null;
  return (
    <div className="detail-progress" role="progressbar" aria-valuenow={Math.round((item.viewOffset / item.duration) * 100)}>
      <span style={{ width: `${(item.viewOffset / item.duration) * 100}%` }} />
    </div>
  );
}

function Body({ main, side }: { main: React.ReactNode; side?: React.ReactNode }) {
  return (
    <div className={side ? "detail-body page-pad with-side" : "detail-body page-pad"}>
      <div className="detail-main">{main}</div>
      {side}
    </div>
  );
}

export function MovieScreen({ item }: { item: LibraryItem }) {
  return (
    <>
      <DetailHero item={item}>
        <FactsLine item={item} />
        <Synopsis text={item.summary} />
        <div className="detail-actions">
          <PlayButtons item={item} />
          <TrailerButton item={item} />
          <WatchedButton item={item} />
          <DownloadButton item={item} />
          <MoreButton item={item} />
        </div>
        <ProgressBar item={item} />
        <div className="tech-line">{mediaSummary(item.media[0])}</div>
      </DetailHero>
      <Body
        main={
          <>
            <CastShelf item={item} />
            <ExtrasShelf item={item} />
            <RelatedShelves item={item} />
          </>
        }
        side={<AboutPanel item={item} />}
      />
    </>
  );
}

/** The show's play label from its on-deck episode and what has been watched. */
export function showPlayLabel(show: LibraryItem, onDeck: LibraryItem | null, watchedPercent: number): string {
  if (!onDeck) return "Play";
  if (onDeck.viewOffset) return `Resume ${episodeLabel(onDeck)}`;
  if (isWatched(show, watchedPercent)) return "Play";
  if (show.viewedLeafCount > 0) return `Watch ${episodeLabel(onDeck)}`;
  return "Play";
}

/**
 * The show's next episode, kept fresher than the show itself: it starts from the loaded show's
 * and is asked again with the show's details once that is 15 s old, every minute and on focus.
 */
function onDeckQuery(show: LibraryItem) {
  const loadedAt = itemQuery(show.id).dataUpdatedAt;
  return serverQuery(["onDeck", show.id], async (client) => onDeckOf(await itemDetails(client, show.id)), {
    ...liveQuery,
    initialData: () => onDeckOf(show),
    initialDataUpdatedAt: loadedAt,
  });
}

export function ShowScreen({ item }: { item: LibraryItem }) {
  const percent = useSettingsStore((state) => state.watchedPercent);
  const children = childrenQuery(item.id);
  const seasons = (children.data ?? []).filter((child) => child.type === "season");
  const onDeck = onDeckQuery(item).data ?? null;
  return (
    <>
      <DetailHero item={item}>
        <FactsLine item={item} />
        <Synopsis text={item.summary} />
        <div className="detail-actions">
          <Button variant="primary" size="lg" icon="play" label={showPlayLabel(item, onDeck, percent)} onClick={() => playWithVersionChoice(onDeck ?? item)} />
          <Button variant="ghost" icon="shuffle" label="Shuffle" onClick={() => void shuffleItem(item)} />
          <TrailerButton item={item} />
          <WatchedButton item={item} />
          <DownloadButton item={item} />
          <MoreButton item={item} />
        </div>
        {onDeck && <div className="tech-line">{`Up next: ${episodeLabel(onDeck)} · ${onDeck.title}`}</div>}
      </DetailHero>
      <Body
        main={
          <>
            {seasons.length > 1 && (
              <Shelf title="Seasons">
                {seasons.map((season) => (
                  <PosterCard key={season.id} item={season} caption="episodes" />
                ))}
              </Shelf>
            )}
            {children.isLoading ? <PageLoader /> : <EpisodeList seasons={seasons} first={onDeck?.parentId} />}
            <CastShelf item={item} />
            <ExtrasShelf item={item} />
            <RelatedShelves item={item} />
          </>
        }
        side={<AboutPanel item={item} />}
      />
    </>
  );
}

function ShowLink({ show, fallback, max }: { show: LibraryItem | undefined; fallback: string; max: { maxWidth: number; maxHeight: number } }) {
  if (!show) return <div className="parent-title">{fallback}</div>;
  return (
    <button type="button" className="show-link" onClick={() => navigate({ name: "item", id: show.id, title: show.title })}>
      <TitleArt item={show} level={2} {...max} />
    </button>
  );
}

export function SeasonScreen({ item }: { item: LibraryItem }) {
  const percent = useSettingsStore((state) => state.watchedPercent);
  const show = itemQuery(item.parentId).data;
  const seasons = childrenQuery(item.parentId).data?.filter((child) => child.type === "season") ?? [];
  const episodes = childrenQuery(item.id).data ?? [];
  const next = episodes.find((episode) => !isWatched(episode, percent)) ?? episodes[0];
  const label = next ? (next.viewOffset ? `Resume ${episodeLabel(next)}` : `Play ${episodeLabel(next)}`) : "Play";
  const facts = show ? { ...item, contentRating: show.contentRating, genres: [] } : { ...item, genres: [] };
  return (
    <>
      <DetailHero
        item={item}
        backdrop={show ?? item}
        title={
          <>
            <ShowLink show={show} fallback={item.parentTitle} max={{ maxWidth: 340, maxHeight: 96 }} />
            <h1 className="detail-title">{item.title}</h1>
          </>
        }
      >
        <FactsLine item={facts} />
        <Synopsis text={item.summary || show?.summary || ""} />
        <div className="detail-actions">
          <Button variant="primary" size="lg" icon="play" label={label} disabled={!next} onClick={() => next && playWithVersionChoice(next)} />
          <WatchedButton item={item} />
          <DownloadButton item={item} />
          <MoreButton item={item} />
        </div>
      </DetailHero>
      <Body
        main={
          <>
            <EpisodeList seasons={seasons.length > 0 ? seasons : [item]} first={item.id} />
            {show && <CastShelf item={show} />}
          </>
        }
      />
    </>
  );
}

/** The season's other episodes, from the one after this episode round to the one before it. */
export function moreFrom<T extends { id: string }>(siblings: T[], id: string): T[] {
  const at = siblings.findIndex((entry) => entry.id === id);
  if (at < 0) return siblings;
  return [...siblings.slice(at + 1), ...siblings.slice(0, at)];
}

export function EpisodeScreen({ item }: { item: LibraryItem }) {
  const show = itemQuery(item.grandparentId).data;
  const siblings = childrenQuery(item.parentId).data ?? [];
  const still = { ...item, art: item.thumb, grandparentArt: item.thumb };
  const facts = { ...item, contentRating: item.contentRating || show?.contentRating || "" };
  const ownCast = item.roles.length > 0;
  return (
    <>
      <DetailHero
        item={item}
        backdrop={still}
        wash={show?.ultraBlur ?? item.ultraBlur}
        title={
          <>
            <ShowLink show={show} fallback={item.grandparentTitle} max={{ maxWidth: 300, maxHeight: 84 }} />
            <h1 className="detail-title">{item.title}</h1>
          </>
        }
      >
        <FactsLine item={facts} />
        <Synopsis text={item.summary} />
        <div className="detail-actions">
          <PlayButtons item={item} />
          <WatchedButton item={item} />
          <DownloadButton item={item} />
          <MoreButton item={item} />
        </div>
        <div className="tech-line">{mediaSummary(item.media[0])}</div>
      </DetailHero>
      <Body
        main={
          <>
            {siblings.length > 1 && (
              <Shelf
                title={`More from ${item.parentTitle || `Season ${item.parentIndex}`}`}
                kind="landscape"
                onViewAll={() => navigate({ name: "item", id: item.parentId, title: item.parentTitle })}
              >
                {moreFrom(siblings, item.id).map((episode) => (
                  <LandscapeCard key={episode.id} item={episode} episodeStyle />
                ))}
              </Shelf>
            )}
            <CastShelf item={ownCast || !show ? item : show} title={ownCast ? "Cast & Guest Stars" : "Cast & Crew"} />
          </>
        }
        side={<AboutPanel item={item} />}
      />
    </>
  );
}

export function CollectionScreen({ item }: { item: LibraryItem }) {
  const children = serverQuery(["collectionItems", item.id], (client) => collectionChildren(client, item.id));
  const items = children.data ?? [];
  const backdrop = item.art ? item : (items.find((entry) => entry.art) ?? item);
  const first = items.find((entry) => !isWatched(entry, 90)) ?? items[0];
  return (
    <>
      <DetailHero item={item} backdrop={backdrop} title={<h1 className="detail-title">{item.title}</h1>}>
        <div className="facts-line">
          {item.contentRating && <span className="rating-badge">{item.contentRating}</span>}
          <span className="fact">{items.length > 0 ? `${items.length} titles` : "Collection"}</span>
        </div>
        <Synopsis text={item.summary} />
        <div className="detail-actions">
          <Button variant="primary" size="lg" icon="play" label="Play" disabled={!first} onClick={() => first && playWithVersionChoice(first)} />
          <MoreButton item={item} afterDelete={() => {}} />
        </div>
      </DetailHero>
      <Body
        main={
          children.isLoading ? (
            <PageLoader />
          ) : (
            <div className="card-grid collection-grid">
              {items.map((entry) => (
                <PosterCard key={entry.id} item={entry} />
              ))}
            </div>
          )
        }
      />
    </>
  );
}
