// The whole content of one hub as a grid that loads 72 titles at a time while the user scrolls.
import { useInfiniteQuery } from "@tanstack/react-query";
import { useEffect, useLayoutEffect, useRef } from "react";
import { currentServer, useAccountStore } from "../account/accountStore";
import type { Route } from "../nav/routes";
import { hubPage, type ItemPage } from "../plex/library";
import { LandscapeCard, PosterCard } from "../library/cards/PosterCard";
import { focusFellToBody, focusInPlace, useRetryFocus } from "../library/useRetryFocus";
import { EmptyState, ErrorState, PageLoader, Spinner } from "../ui/controls";

export const hubPageSize = 72;

/** Another page exists when the last one brought items and fewer than the total are loaded. */
export function hasNextHubPage(pages: ItemPage[]): boolean {
  const last = pages.at(-1);
  if (!last || last.items.length === 0) return false;
  return pages.reduce((n, page) => n + page.items.length, 0) < last.total;
}

export default function HubScreen({ route }: { route: Route }) {
  const { key, title } = route as Extract<Route, { name: "hub" }>;
  const machineId = useAccountStore((state) => state.server?.machineId ?? "");
  const query = useInfiniteQuery({
    queryKey: [machineId, "hubAll", key],
    queryFn: ({ pageParam }) => hubPage(currentServer(), key, pageParam, hubPageSize),
    initialPageParam: 0,
    getNextPageParam: (_last, pages) => (hasNextHubPage(pages) ? pages.reduce((n, page) => n + page.items.length, 0) : undefined),
  });
  const marker = useRef<HTMLDivElement>(null);
  const { hasNextPage, isFetchingNextPage, isFetchNextPageError, fetchNextPage } = query;
  // A page that failed waits for "Try again": the marker still in view must not ask for it again.
  const pageWanted = hasNextPage && !isFetchingNextPage && !isFetchNextPageError;

  useEffect(() => {
    const element = marker.current;
    if (!element || !pageWanted) return;
    const observer = new IntersectionObserver(
      ([entry]) => {
        if (entry.isIntersecting) void fetchNextPage();
      },
      { root: element.closest(".main-scroll"), rootMargin: "800px 0px" },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [pageWanted, fetchNextPage, query.data]);

  const items = query.data?.pages.flatMap((page) => page.items) ?? [];
  const episodes = items.length > 0 && items.every((item) => item.type === "episode");
  const grid = useRef<HTMLDivElement>(null);
  const screen = useRef<HTMLElement>(null);
  const retrying = useRetryFocus(screen, !!query.data, query.isError && !query.data);
  /** The number of titles shown when "Try again" asked for the failed page: where its titles begin. */
  const retriedAt = useRef<number | null>(null);
  const retryPage = () => {
    retriedAt.current = items.length;
    void fetchNextPage();
  };
  // "Try again" goes away with its sentence once the page has come: the focus goes to the
  // first title that came back, where the button stood, not to the page's body.
  useLayoutEffect(() => {
    const from = retriedAt.current;
    if (from === null || isFetchingNextPage) return;
    retriedAt.current = null;
    const card = grid.current?.children[from];
    if (focusFellToBody()) focusInPlace(card);
  }, [items.length, isFetchingNextPage]);
  return (
    <section ref={screen} className="screen page-pad hub-screen">
      <h1 className="page-title">{title}</h1>
      {query.isError && !query.data ? (
        <ErrorState error={query.error} onRetry={retrying(() => query.refetch())} />
      ) : !query.data ? (
        <PageLoader />
      ) : items.length === 0 ? (
        <EmptyState title="Nothing here yet" />
      ) : (
        <div ref={grid} className={episodes ? "card-grid wide" : "card-grid"}>
          {items.map((item) => (episodes ? <LandscapeCard key={item.id} item={item} /> : <PosterCard key={item.id} item={item} />))}
        </div>
      )}
      {isFetchNextPageError && <ErrorState error={query.error} onRetry={retryPage} />}
      <div ref={marker} className="grid-marker">
        {isFetchingNextPage && <Spinner />}
      </div>
    </section>
  );
}
