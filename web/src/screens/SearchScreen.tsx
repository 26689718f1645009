// Search: recent searches while idle, then results grouped by kind and ranked by title.
import { keepPreviousData } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { back, useNavStore } from "../nav/navStore";
import type { Route } from "../nav/routes";
import { navigate } from "../nav/navStore";
import type { LibraryItem } from "../plex/items";
import { searchHubs } from "../plex/library";
import { PersonCard, PosterCard } from "../library/cards/PosterCard";
import { ItemShelf, Shelf } from "../library/cards/Shelf";
import { rankByTitle } from "../library/features";
import { forgetRecentSearches, recentSearches, rememberSearch } from "../library/recentSearches";
import { useDebounced } from "../library/useDebounced";
import { useRetryFocus } from "../library/useRetryFocus";
import { Button, EmptyState, ErrorState, Spinner } from "../ui/controls";
import { Icon } from "../ui/Icon";
import { serverQuery } from "../ui/queryClient";
import { homeHubsQuery } from "./HomeScreen";

export const searchSettleMs = 160;

/** The results grouped as the screen shows them. */
export function groupResults(query: string, items: LibraryItem[]) {
  const of = (type: string) => items.filter((item) => item.type === type);
  const movies = rankByTitle(query, of("movie"));
  const shows = rankByTitle(query, of("show"));
  const top = rankByTitle(query, [...movies, ...shows]).slice(0, 6);
  const inTop = new Set(top.map((item) => item.id));
  return {
    top,
    movies: movies.filter((item) => !inTop.has(item.id)),
    shows: shows.filter((item) => !inTop.has(item.id)),
    episodes: rankByTitle(query, of("episode")),
    collections: of("collection"),
  };
}

export default function SearchScreen({ route }: { route: Route }) {
  const initial = (route as Extract<Route, { name: "search" }>).query;
  const stored = useNavStore.getState().current.state.query;
  const [text, setText] = useState(typeof stored === "string" ? stored : (initial ?? ""));
  const settled = useDebounced(text, searchSettleMs).trim();
  const [recent, setRecent] = useState(recentSearches);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => field.current?.focus(), []);

  // Each answer carries its own text: while the next one loads, the previous results stay up
  // under the words they were found for.
  const results = serverQuery(["search", settled], async (client) => ({ text: settled, ...(await searchHubs(client, settled)) }), {
    enabled: settled !== "",
    staleTime: 60000,
    placeholderData: keepPreviousData,
  });
  const home = homeHubsQuery(settled === "");
  const screen = useRef<HTMLElement>(null);
  const retrying = useRetryFocus(screen, !!results.data, results.isError && !results.data);

  const change = (value: string) => {
    setText(value);
    useNavStore.getState().setState({ query: value });
  };
  const remember = (value: string) => {
    if (value.trim()) setRecent(rememberSearch(value.trim()));
  };

  return (
    <section ref={screen} className="screen page-pad search-screen">
      <div className="search-field">
        <Icon name="search" size={20} />
        <input
          ref={field}
          value={text}
          placeholder="Search movies, shows, episodes and people"
          aria-label="Search"
          onChange={(event) => change(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") remember(text);
            if (event.key === "Escape") {
              event.preventDefault();
              event.stopPropagation();
              if (text) change("");
              else back();
            }
          }}
        />
        {results.isFetching && settled && <Spinner size={18} />}
        {text && (
          <button
            type="button"
            className="icon-btn"
            aria-label="Clear search"
            onClick={() => {
              change("");
              field.current?.focus();
            }}
          >
            <Icon name="x" size={17} />
          </button>
        )}
      </div>
      {settled === "" ? (
        <div className="search-idle">
          {recent.length > 0 && (
            <div className="recent-searches">
              <div className="recent-head">
                <h2>Recent searches</h2>
                <Button
                  variant="text"
                  label="Clear"
                  onClick={() => {
                    forgetRecentSearches();
                    setRecent([]);
                  }}
                />
              </div>
              <div className="chips">
                {recent.map((entry) => (
                  <button key={entry} type="button" className="chip" onClick={() => change(entry)}>
                    <Icon name="clock" size={14} />
                    {entry}
                  </button>
                ))}
              </div>
            </div>
          )}
          {(home.data ?? [])
            .filter((hub) => hub.id.includes("recent"))
            .slice(0, 2)
            .map((hub) => (
              <ItemShelf key={hub.id} title={hub.title} items={hub.items} landscape={false} />
            ))}
        </div>
      ) : results.isError && !results.data ? (
        <ErrorState error={results.error} onRetry={retrying(() => results.refetch())} />
      ) : !results.data ? (
        <div className="page-loader">
          <Spinner size={28} />
        </div>
      ) : (
        <SearchResults data={results.data} onUse={() => remember(settled)} />
      )}
    </section>
  );
}

type SearchAnswer = Awaited<ReturnType<typeof searchHubs>> & { text: string };

function SearchResults({ data, onUse }: { data: SearchAnswer; onUse: () => void }) {
  const query = data.text;
  const items = data.hubs.flatMap((hub) => hub.items);
  if (items.length === 0 && data.people.length === 0) {
    return <EmptyState icon="search" title={`No results for “${query}”`} text="Check the spelling, or search for an actor, director or episode title." />;
  }
  const groups = groupResults(query, items);
  return (
    <div className="search-results" onClickCapture={onUse}>
      {groups.top.length > 0 && (
        <>
          <h2 className="section-heading">Top results</h2>
          <div className="card-grid">
            {groups.top.map((item) => (
              <PosterCard key={item.id} item={item} />
            ))}
          </div>
        </>
      )}
      <ItemShelf title="More movies" items={groups.movies} landscape={false} />
      <ItemShelf title="More TV shows" items={groups.shows} landscape={false} />
      <ItemShelf title="Episodes" items={groups.episodes} landscape />
      {data.people.length > 0 && (
        <Shelf title="People" kind="people">
          {data.people.map((person) => (
            <PersonCard
              key={person.id}
              name={person.tag}
              thumb={person.thumb}
              onClick={() => navigate({ name: "person", id: person.id, title: person.tag, thumb: person.thumb || undefined })}
            />
          ))}
        </Shelf>
      )}
      <ItemShelf title="Collections" items={groups.collections} landscape={false} />
    </div>
  );
}
