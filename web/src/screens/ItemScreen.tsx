// The item route: the detail screen that the item's type calls for, with its theme music.
import { useEffect } from "react";
import type { Route } from "../nav/routes";
import { startThemeMusic, stopThemeMusic } from "../player/themeMusic";
import { CollectionScreen, EpisodeScreen, MovieScreen, SeasonScreen, ShowScreen } from "../library/detail/DetailScreens";
import { ErrorState, PageLoader } from "../ui/controls";
import { itemQuery } from "../ui/queryClient";

const screens = { show: ShowScreen, season: SeasonScreen, episode: EpisodeScreen, collection: CollectionScreen };

export default function ItemScreen({ route }: { route: Route }) {
  const { id } = route as Extract<Route, { name: "item" }>;
  const item = itemQuery(id);
  const theme = item.data && item.data.type !== "collection" ? item.data.theme : "";

  useEffect(() => {
    if (theme) startThemeMusic(theme);
  }, [theme]);
  useEffect(() => () => stopThemeMusic(), []);

  if (item.isError && !item.data) {
    return (
      <div className="page-pad">
        <ErrorState error={item.error} onRetry={() => void item.refetch()} />
      </div>
    );
  }
  if (!item.data) return <PageLoader />;
  const Screen = screens[item.data.type as keyof typeof screens] ?? MovieScreen;
  return (
    <section className={`screen item-screen item-${item.data.type}`}>
      <Screen item={item.data} />
    </section>
  );
}
