// Home: the featured hero, Continue Watching, the server's home hubs and the sections' best hubs.
import { useRef } from "react";
import { navigate } from "../nav/navStore";
import type { LibraryHub } from "../plex/items";
import { continueWatching, homeHubs, sectionHubs } from "../plex/library";
import { ItemShelf } from "../library/cards/Shelf";
import { FeaturedHero } from "../library/FeaturedHero";
import { pickFeatures } from "../library/features";
import { useRetryFocus } from "../library/useRetryFocus";
import { ErrorState, PageLoader } from "../ui/controls";
import { liveQuery, refetchOnFocus, sectionsQuery, serverQuery } from "../ui/queryClient";

export const hubExclusion = /continue|ondeck|inprogress|playlists|music|photos|videos\.recent/;
const sectionShelfPattern = /recentlyreleased|recentlyaired|topunwatched|toprated/;

export function homeHubsQuery(enabled = true) {
  return serverQuery(["homeHubs"], homeHubs, { ...refetchOnFocus, enabled });
}

/** The shelves of home, in order: the kept home hubs, then section hubs with titles not shown yet. */
export function homeShelves(home: LibraryHub[], sectionAll: LibraryHub[]) {
  const kept = home.filter((hub) => !hubExclusion.test(hub.id));
  const titles = new Set(kept.map((hub) => hub.title));
  const extra = sectionAll.filter((hub) => sectionShelfPattern.test(hub.id) && !titles.has(hub.title));
  return [...kept.map((hub) => ({ hub, viewAll: hub.more })), ...extra.map((hub) => ({ hub, viewAll: true }))];
}

export default function HomeScreen() {
  const sections = sectionsQuery();
  const home = homeHubsQuery();
  const continuing = serverQuery(["continue"], (client) => continueWatching(client), liveQuery);
  const shown = (sections.data ?? []).filter((section) => (section.type === "movie" || section.type === "show") && !section.hidden);
  const ids = shown.map((section) => section.id);
  const sectionAll = serverQuery(
    ["sectionHubsAll", ids.join(",")],
    async (client) => (await Promise.all(ids.map((id) => sectionHubs(client, id).catch(() => [])))).flat(),
    { staleTime: 60000, enabled: ids.length > 0 },
  );

  const screen = useRef<HTMLElement>(null);
  const failed = home.isError && !home.data;
  const retrying = useRetryFocus(screen, !!home.data && !sections.isLoading, failed);

  if (failed)
    return (
      <section ref={screen}>
        <ErrorState error={home.error} onRetry={retrying(() => home.refetch())} />
      </section>
    );
  if (!home.data || sections.isLoading) return <PageLoader />;

  const features = pickFeatures(sectionAll.data ?? [], 8, 0);
  return (
    <section ref={screen} className="screen home-screen">
      <FeaturedHero features={features} variant="home" />
      <div className="shelves over-hero">
        <ItemShelf title="Continue Watching" items={continuing.data ?? []} continueWatching />
        {homeShelves(home.data, sectionAll.data ?? []).map(({ hub, viewAll }) => (
          <ItemShelf
            key={hub.id}
            title={hub.title}
            items={hub.items}
            onViewAll={viewAll ? () => navigate({ name: "hub", key: hub.key, title: hub.title }) : undefined}
          />
        ))}
      </div>
    </section>
  );
}
