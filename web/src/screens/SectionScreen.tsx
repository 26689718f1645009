// A movie or TV section: Discover (hero and shelves), Library (the grid) and Categories (genres).
import { useRef } from "react";
import { useAccountStore } from "../account/accountStore";
import { navigate, useNavStore } from "../nav/navStore";
import type { Route } from "../nav/routes";
import { continueWatching, sectionGenres, sectionHubs, typeNumbers } from "../plex/library";
import type { LibrarySection } from "../plex/sections";
import { LibraryBrowser, startLibrary } from "../library/browser/LibraryBrowser";
import { ItemShelf } from "../library/cards/Shelf";
import { FeaturedHero } from "../library/FeaturedHero";
import { pickFeatures } from "../library/features";
import { useRetryFocus } from "../library/useRetryFocus";
import { categoryArtwork, recentSeasons } from "../library/sectionData";
import { useSettingsStore } from "../stores/settingsStore";
import { Artwork, Button, EmptyState, ErrorState, PageLoader, Select } from "../ui/controls";
import { librarySectionFor, liveQuery, serverQuery } from "../ui/queryClient";
import { hubExclusion } from "./HomeScreen";

type SectionRoute = Extract<Route, { name: "section" }>;

export const sectionTabs = { discover: "Discover", library: "Library", categories: "Categories" } as const;

/** A hub shelf's title without the section's own name. */
export const shelfTitle = (title: string) => title.replace(/ in (Movies|TV Shows)$/, "");

export default function SectionScreen({ route }: { route: Route }) {
  const { kind, tab, genre, genreTitle } = route as SectionRoute;
  const { section, sections, loading, error, retry } = librarySectionFor(kind);
  if (loading) return <PageLoader />;
  if (error) return <ErrorState error={error} onRetry={retry} />;
  if (!section) {
    return (
      <EmptyState
        icon={kind === "movie" ? "film" : "tv"}
        title={`No ${kind === "movie" ? "movie" : "TV"} libraries`}
        text={`This server has no ${kind === "movie" ? "movie" : "TV show"} libraries you can access.`}
      />
    );
  }
  return (
    <section key={section.id} className={`screen section-screen tab-${tab}`}>
      <SectionHeader kind={kind} tab={tab} section={section} sections={sections} />
      {tab === "discover" && <DiscoverTab kind={kind} section={section} />}
      {tab === "library" && (
        <div className="page-pad">
          <LibraryBrowser section={section} kind={kind} />
        </div>
      )}
      {tab === "categories" && (genre ? <GenreView kind={kind} section={section} genre={genre} title={genreTitle ?? ""} /> : <CategoriesTab kind={kind} section={section} />)}
    </section>
  );
}

function SectionHeader({ kind, tab, section, sections }: { kind: "movie" | "show"; tab: SectionRoute["tab"]; section: LibrarySection; sections: LibrarySection[] }) {
  return (
    <header className="section-head page-pad">
      <h1 className="page-title">{kind === "movie" ? "Movies" : "TV Shows"}</h1>
      <div className="section-tabs" role="tablist">
        {(Object.keys(sectionTabs) as SectionRoute["tab"][]).map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={id === tab}
            className={id === tab ? "section-tab active" : "section-tab"}
            onClick={() => {
              if (id === "library" && tab !== "library") startLibrary(section, kind);
              navigate({ name: "section", kind, tab: id }, { replace: true });
            }}
          >
            {sectionTabs[id]}
          </button>
        ))}
      </div>
      {sections.length > 1 && (
        <Select
          label="Library"
          value={section.id}
          options={sections.map((entry) => ({ value: entry.id, label: entry.title }))}
          onChange={(id) => useSettingsStore.getState().set(kind === "movie" ? "movieSection" : "showSection", id)}
        />
      )}
    </header>
  );
}

/**
 * A tab's failure, while its query has failed with nothing to show: the failure stands in an
 * element under `tab`, so that after "Try again" the focus goes to the tab's first title, or back
 * to "Try again" when the query fails again.
 */
function useTabFailure(query: { data?: unknown; isError: boolean; error: unknown; refetch: () => unknown }) {
  const tab = useRef<HTMLDivElement>(null);
  const failed = query.isError && !query.data;
  const retrying = useRetryFocus(tab, !!query.data, failed);
  const failure = failed ? (
    <div ref={tab}>
      <ErrorState error={query.error} onRetry={retrying(() => query.refetch())} />
    </div>
  ) : null;
  return { tab, failure };
}

function DiscoverTab({ kind, section }: { kind: "movie" | "show"; section: LibrarySection }) {
  const hubs = serverQuery(["sectionHubs", section.id], (client) => sectionHubs(client, section.id));
  const continuing = serverQuery(["continue", section.id], (client) => continueWatching(client, section.id), liveQuery);
  const seasons = serverQuery(["recentSeasons", section.id], (client) => recentSeasons(client, section.id), { staleTime: 120000, enabled: kind === "show" });
  const { tab, failure } = useTabFailure(hubs);
  if (failure) return failure;
  if (!hubs.data) return <PageLoader />;
  const continueIds = new Set((continuing.data ?? []).map((item) => item.id));
  const shelves = hubs.data.filter((hub) => !hubExclusion.test(hub.id) && !hub.items.every((item) => continueIds.has(item.id)));
  return (
    <div ref={tab}>
      <FeaturedHero features={pickFeatures(hubs.data, 7, kind === "movie" ? 1 : 2)} variant="section" />
      <div className="shelves over-hero">
        <ItemShelf title={kind === "movie" ? "Continue Watching" : "Next Episodes"} items={continuing.data ?? []} continueWatching />
        {kind === "show" && <ItemShelf title="New Seasons" items={seasons.data ?? []} landscape={false} />}
        {shelves.map((hub) => (
          <ItemShelf
            key={hub.id}
            title={shelfTitle(hub.title)}
            items={hub.items}
            onViewAll={hub.more || hub.key.includes("/all") ? () => navigate({ name: "hub", key: hub.key, title: hub.title }) : undefined}
          />
        ))}
      </div>
    </div>
  );
}

function CategoriesTab({ kind, section }: { kind: "movie" | "show"; section: LibrarySection }) {
  const type = typeNumbers[kind];
  const server = useAccountStore((state) => state.server);
  const genres = serverQuery(["genres", section.id, type], (client) => sectionGenres(client, section.id, type), { staleTime: 1800000 });
  const list = genres.data ?? [];
  const art = serverQuery(["categoryArtwork", section.id, type, list.map((g) => g.key).join(",")], (client) => categoryArtwork(client, section.id, type, list), {
    staleTime: 1800000,
    enabled: list.length > 0,
  });
  const { tab, failure } = useTabFailure(genres);
  if (failure) return failure;
  if (!genres.data) return <PageLoader />;
  if (list.length === 0) return <EmptyState icon="grid" title="No categories" text={`${section.title} has no genres yet.`} />;
  return (
    <div ref={tab} className="category-grid page-pad">
      {list.map((genre) => (
        <button
          key={genre.key}
          type="button"
          className="category-tile card"
          onClick={() => navigate({ name: "section", kind, tab: "categories", genre: genre.key, genreTitle: genre.title })}
        >
          {art.data?.[genre.key] && server && <Artwork src={server.image(art.data[genre.key], 540, 304)} alt="" />}
          <span className="category-scrim" />
          <span className="category-title">{genre.title}</span>
        </button>
      ))}
    </div>
  );
}

function GenreView({ kind, section, genre, title }: { kind: "movie" | "show"; section: LibrarySection; genre: string; title: string }) {
  const toCategories = () => {
    const { entries, index, back } = useNavStore.getState();
    const previous = entries[index - 1]?.route;
    if (previous?.name === "section" && previous.tab === "categories" && !previous.genre) back();
    else navigate({ name: "section", kind, tab: "categories" }, { replace: true });
  };
  return (
    <div className="page-pad genre-view">
      <div className="genre-head">
        <Button variant="ghost" icon="back" label="Categories" onClick={toCategories} />
        <h2>{title}</h2>
      </div>
      <LibraryBrowser section={section} kind={kind} locked={{ genre }} />
    </div>
  );
}

