// One section's titles as a virtual grid of posters, fetched 120 at a time as rows come into
// view, with the alphabet rail beside it for title sorts.
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from "react";
import { currentServer, useAccountStore } from "../../account/accountStore";
import type { LibraryItem } from "../../plex/items";
import { firstCharacters, sectionPage } from "../../plex/library";
import type { LibrarySection } from "../../plex/sections";
import { useSettingsStore } from "../../stores/settingsStore";
import { EmptyState, ErrorState, PageLoader, Spinner } from "../../ui/controls";
import { queryClient, serverQuery } from "../../ui/queryClient";
import { PosterCard } from "../cards/PosterCard";
import { estimatedRowHeight, gridColumns, gridGap, gridPageSize, letterAt, pagesForRows, rowOfLetter, type Letter } from "./gridLayout";
import { useFastScroll } from "./useFastScroll";

export interface GridParams {
  type: number;
  sort: string;
  filters: Record<string, string>;
  title: string;
}

const scrollPadding = 150;
/** Pages kept loaded on each side of those the rendered rows need. */
const keptPages = 2;

/** The pages of one grid instance: loaded items, pages in flight, failures and the total. */
function useGridPages(section: LibrarySection, params: GridParams) {
  const machineId = useAccountStore((state) => state.server?.machineId ?? "");
  const pages = useRef(new Map<number, LibraryItem[]>());
  const inFlight = useRef(new Set<number>());
  const [total, setTotal] = useState<number | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const keyOf = useCallback((page: number) => [machineId, "libraryPage", section.id, params, page], [machineId, section.id, params]);

  const fetchPage = useCallback(
    (page: number, again = false) => {
      if ((!again && pages.current.has(page)) || inFlight.current.has(page)) return;
      inFlight.current.add(page);
      queryClient
        .fetchQuery({
          queryKey: keyOf(page),
          queryFn: () => sectionPage(currentServer(), section.id, { start: page * gridPageSize, size: gridPageSize, ...params }),
          staleTime: 60000,
        })
        .then((answer) => {
          pages.current.set(page, answer.items);
          setTotal(answer.total);
          redraw();
        })
        .catch((failure: unknown) => setError((old: unknown) => old ?? failure))
        .finally(() => inFlight.current.delete(page));
    },
    [keyOf, section.id, params],
  );

  useEffect(() => fetchPage(0), [fetchPage]);

  // A loaded page of this very grid that the cache marks stale is fetched again, in one batch.
  useEffect(() => {
    const wanted = JSON.stringify(keyOf(0).slice(0, 4));
    let batch: number[] = [];
    return queryClient.getQueryCache().subscribe((event) => {
      if (event.type !== "updated" || event.action.type !== "invalidate") return;
      const key = event.query.queryKey;
      if (JSON.stringify(key.slice(0, 4)) !== wanted || !pages.current.has(key[4] as number)) return;
      if (batch.length === 0) queueMicrotask(() => batch.splice(0).forEach((page) => fetchPage(page, true)));
      batch.push(key[4] as number);
    });
  }, [keyOf, fetchPage]);

  /**
   * Only the pages near the view stay loaded, in the grid and in the cache, so a section of tens
   * of thousands of titles holds no more than a small one after the user has scrolled through it.
   */
  const keepAround = useCallback(
    (first: number, last: number) => {
      for (const page of [...pages.current.keys()]) {
        if (page >= first - keptPages && page <= last + keptPages) continue;
        pages.current.delete(page);
        queryClient.removeQueries({ queryKey: keyOf(page), exact: true });
      }
    },
    [keyOf],
  );

  const retry = () => {
    setError(null);
    fetchPage(0, true);
  };
  return { pages: pages.current, total, error, fetchPage, keepAround, retry };
}

function AlphabetRail({ letters, current, onJump }: { letters: Letter[]; current: string | null; onJump: (index: number) => void }) {
  const [hovered, setHovered] = useState<number | null>(null);
  const scale = (i: number) => {
    if (hovered === null) return 1;
    const d = Math.abs(i - hovered);
    return d === 0 ? 1.9 : d === 1 ? 1.35 : d === 2 ? 1.12 : 1;
  };
  return (
    <nav className="alphabet-rail" aria-label="Jump to letter" onPointerLeave={() => setHovered(null)}>
      {letters.map((letter, i) => (
        <button
          key={letter.key}
          type="button"
          className={letter.key === current ? "rail-letter current" : "rail-letter"}
          title={`${letter.title} · ${letter.size}`}
          style={{ transform: `translateX(${i === hovered ? -10 : 0}px) scale(${scale(i)})` }}
          onPointerEnter={() => setHovered(i)}
          onClick={() => onJump(i)}
        >
          {letter.title}
        </button>
      ))}
    </nav>
  );
}

interface GridRowProps {
  /** Index of the row's first title in the section. */
  first: number;
  columns: number;
  total: number;
  top: number;
  height: number;
  /** The loaded page holding the row's first title, and the next one when the row runs into it. */
  items: LibraryItem[] | undefined;
  nextItems: LibraryItem[] | undefined;
  holdArtwork: boolean;
}

/** One row of posters; rendered again only when its pages arrive or its place changes, not on every scroll step. */
const GridRow = memo(function GridRow({ first, columns, total, top, height, items, nextItems, holdArtwork }: GridRowProps) {
  const page = Math.floor(first / gridPageSize);
  return (
    <div className="grid-row" style={{ transform: `translateY(${top}px)`, height, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, columnGap: gridGap }}>
      {Array.from({ length: columns }, (_, c) => {
        const index = first + c;
        if (index >= total) return <div key={c} />;
        const item = (Math.floor(index / gridPageSize) === page ? items : nextItems)?.[index % gridPageSize];
        return item ? (
          <PosterCard key={item.id} item={item} holdArtwork={holdArtwork} />
        ) : (
          <div key={`p${index}`} className="card placeholder-card" aria-hidden="true">
            {/* No shimmer while rows fly past: its animation repaints every placeholder each frame. */}
            <div className={holdArtwork ? "card-cover poster" : "card-cover poster shimmer"} />
          </div>
        );
      })}
    </div>
  );
});

export function LibraryGrid({ section, params, sortTitle }: { section: LibrarySection; params: GridParams; sortTitle: string }) {
  const posterSize = useSettingsStore((state) => state.posterSize);
  const grid = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [margin, setMargin] = useState(0);
  const scroller = useRef<HTMLElement | null>(null);
  const { pages, total, error, fetchPage, keepAround, retry } = useGridPages(section, params);

  useLayoutEffect(() => {
    const element = grid.current;
    if (!element) return;
    scroller.current = element.closest<HTMLElement>(".main-scroll");
    const measure = () => {
      setWidth(element.clientWidth);
      const area = scroller.current;
      if (area) setMargin(element.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [total === null]);

  // Posters of rows that only fly past are never asked for; they load once the scroll settles.
  const scrollingFast = useFastScroll(useCallback(() => scroller.current, []));

  const columns = gridColumns(width, posterSize);
  const rowHeight = estimatedRowHeight(width, columns, posterSize);
  const rows = total === null ? 0 : Math.ceil(total / columns);
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    overscan: 3,
    scrollMargin: margin,
    scrollPaddingStart: scrollPadding,
  });
  useEffect(() => virtualizer.measure(), [virtualizer, rowHeight, columns]);

  const rendered = virtualizer.getVirtualItems();
  const firstRow = rendered[0]?.index ?? 0;
  const lastRow = rendered.at(-1)?.index ?? -1;
  // Pages of rows that a fast scroll only passes are not asked for either: they would arrive after
  // their rows have gone. Those where it settles are.
  useEffect(() => {
    if (total === null || lastRow < 0) return;
    const needed = pagesForRows(firstRow, lastRow, columns, total);
    if (!scrollingFast) for (const page of needed) fetchPage(page);
    if (needed.length > 0) keepAround(needed[0], needed[needed.length - 1]);
  }, [firstRow, lastRow, columns, total, scrollingFast, fetchPage, keepAround]);

  const railShown = params.sort.startsWith("titleSort") && params.title === "";
  const letterQuery = serverQuery(
    ["firstCharacter", section.id, params.type, params.filters],
    (client) => firstCharacters(client, section.id, { type: params.type, ...params.filters }),
    { staleTime: 120000, enabled: railShown },
  );
  const letters = useMemo(() => {
    const list = letterQuery.data ?? [];
    return params.sort.endsWith(":desc") ? [...list].reverse() : list;
  }, [letterQuery.data, params.sort]);

  // The current letter: that of the first rendered row whose bottom lies below the top of the view.
  const scrollTop = scroller.current?.scrollTop ?? 0;
  const topRow = rendered.find((row) => row.end - margin > scrollTop - margin + scrollPadding);
  const current = topRow ? letterAt(letters, topRow.index * columns) : null;

  if (error && total === null) return <ErrorState error={error} onRetry={retry} />;
  return (
    <div className="library-grid-area">
      <div className="grid-count">
        {total === null ? <Spinner size={16} /> : `${total.toLocaleString()} title${total === 1 ? "" : "s"} · by ${sortTitle.toLowerCase()}`}
      </div>
      {total === 0 && <EmptyState icon="search" title="Nothing matches" text="Try a different search or remove a filter." />}
      <div className="grid-with-rail">
        <div ref={grid} className="library-grid" style={{ height: virtualizer.getTotalSize() }}>
          {rendered.map((row) => {
            const first = row.index * columns;
            const page = Math.floor(first / gridPageSize);
            const lastPage = Math.floor((first + columns - 1) / gridPageSize);
            return (
              <GridRow
                key={row.key}
                first={first}
                columns={columns}
                total={total ?? 0}
                top={row.start - margin}
                height={rowHeight}
                items={pages.get(page)}
                nextItems={lastPage === page ? undefined : pages.get(lastPage)}
                holdArtwork={scrollingFast}
              />
            );
          })}
        </div>
        {railShown && letters.length > 3 && (
          <AlphabetRail letters={letters} current={current} onJump={(i) => virtualizer.scrollToIndex(rowOfLetter(letters, i, columns), { align: "start" })} />
        )}
      </div>
      {total === null && !error && <PageLoader />}
    </div>
  );
}
