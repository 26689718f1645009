// A season's episodes with a season picker; the chosen season is kept in the history entry.
import { useRef, useState } from "react";
import { useAccountStore } from "../../account/accountStore";
import { formatDate, formatRuntime, isWatched, timeLeft } from "../../format/formatters";
import { useNavStore } from "../../nav/navStore";
import type { LibraryItem } from "../../plex/items";
import { useSettingsStore } from "../../stores/settingsStore";
import { Artwork, EmptyState, ErrorState, PageLoader, Select } from "../../ui/controls";
import { Icon } from "../../ui/Icon";
import { childrenQuery } from "../../ui/queryClient";
import { cardHandlers, openMenuAt } from "../cards/cardHandlers";
import { playWithVersionChoice } from "../itemActions";
import { useRetryFocus } from "../useRetryFocus";

export function EpisodeRow({ episode }: { episode: LibraryItem }) {
  const server = useAccountStore((state) => state.server);
  const percent = useSettingsStore((state) => state.watchedPercent);
  const watched = isWatched(episode, percent);
  const fraction = episode.viewOffset && episode.duration ? episode.viewOffset / episode.duration : 0;
  const { onClick, onContextMenu, onKeyDown } = cardHandlers(episode);
  const meta = [formatRuntime(episode.duration), formatDate(episode.originallyAvailableAt), episode.viewOffset && !watched ? timeLeft(episode) : ""].filter(Boolean).join(" · ");
  return (
    <div
      className="episode-row"
      role="button"
      tabIndex={0}
      aria-label={episode.title}
      onClick={onClick}
      onContextMenu={onContextMenu}
      onKeyDown={onKeyDown}
    >
      <span className="episode-number">{episode.index || "–"}</span>
      <span className="episode-still">
        <Artwork src={server?.image(episode.thumb, 320, 180)} alt="" />
        <button
          type="button"
          className="card-play"
          tabIndex={-1}
          aria-label={`Play ${episode.title}`}
          onClick={(event) => {
            event.stopPropagation();
            playWithVersionChoice(episode);
          }}
        >
          <Icon name="play" size={18} />
        </button>
        {fraction > 0 && !watched && (
          <span className="progress-line">
            <span style={{ width: `${fraction * 100}%` }} />
          </span>
        )}
      </span>
      <span className="episode-text">
        <span className="episode-title">
          {episode.title}
          {watched && <Icon name="check" size={15} className="episode-watched" />}
        </span>
        <span className="episode-meta">{meta}</span>
        <span className="episode-summary">{episode.summary}</span>
      </span>
      <button
        type="button"
        className="icon-btn episode-more"
        aria-label="More"
        title="More"
        onClick={(event) => {
          event.stopPropagation();
          openMenuAt(episode, event.currentTarget);
        }}
      >
        <Icon name="dots" size={18} />
      </button>
    </div>
  );
}

export function EpisodeList({ seasons, first, picker = true }: { seasons: LibraryItem[]; first?: string; picker?: boolean }) {
  const remembered = useNavStore.getState().current.state.season;
  const [chosen, setChosen] = useState<string | undefined>(typeof remembered === "string" ? remembered : undefined);
  const season = seasons.find((entry) => entry.id === chosen) ?? seasons.find((entry) => entry.id === first) ?? seasons[0];
  const episodes = childrenQuery(season?.id ?? "");
  const list = useRef<HTMLElement>(null);
  const retrying = useRetryFocus(list, !!episodes.data, episodes.isError && !episodes.data);
  if (!season) return null;
  const choose = (id: string) => {
    setChosen(id);
    useNavStore.getState().setState({ season: id });
  };
  return (
    <section ref={list} className="episode-list">
      <div className="episode-head">
        <h2>Episodes</h2>
        {picker && seasons.length > 1 && (
          <Select
            label="Season"
            value={season.id}
            options={seasons.map((entry) => ({ value: entry.id, label: entry.title, hint: entry.leafCount ? `${entry.leafCount} ep` : undefined }))}
            onChange={choose}
          />
        )}
        <span className="episode-count">
          {season.leafCount} episodes{season.year ? ` · ${season.year}` : ""}
        </span>
      </div>
      {season.summary && <p className="season-summary">{season.summary}</p>}
      {episodes.isError && !episodes.data ? (
        <ErrorState error={episodes.error} onRetry={retrying(() => episodes.refetch())} />
      ) : !episodes.data ? (
        <PageLoader />
      ) : episodes.data.length === 0 ? (
        <EmptyState icon="tv" title="No episodes" />
      ) : (
        <div className="episode-rows">
          {episodes.data.map((episode) => (
            <EpisodeRow key={episode.id} episode={episode} />
          ))}
        </div>
      )}
    </section>
  );
}
