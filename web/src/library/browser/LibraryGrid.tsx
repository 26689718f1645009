// One section's titles as a virtual grid of posters, fetched 120 at a time as rows come into
// view, with the alphabet rail beside it for title sorts.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from "react";
import { flushSync } from "react-dom";
import { currentServer, useAccountStore } from "../../account/accountStore";
import type { LibraryItem } from "../../plex/items";
import { firstCharacters, sectionPage } from "../../plex/library";
import { errorMessage } from "../../plex/request";
import type { LibrarySection } from "../../plex/sections";
import { useSettingsStore } from "../../stores/settingsStore";
import { EmptyState, ErrorState, PageLoader, Spinner } from "../../ui/controls";
import { queryClient, serverQuery } from "../../ui/queryClient";
import { PosterCard } from "../cards/PosterCard";
import { focusFellToBody, focusInPlace, focusRetry } from "../useRetryFocus";
import { estimatedRowHeight, gridColumns, gridGap, gridPageSize, letterAt, pagesForRows, rowOfLetter, rowsInView, type Letter } from "./gridLayout";
import { useFastScroll } from "./useFastScroll";
import { useFirstView } from "./useFirstView";
import { useRowWindow } from "./useRowWindow";

export interface GridParams {
  type: number;
  sort: string;
  filters: Record<string, string>;
  title: string;
}

/** The part of the view's top that the toolbar covers: a letter jump puts its row below it. */
const scrollPadding = 150;
/** Rows rendered beyond each edge of the view. */
const overscan = 3;
/** Pages kept loaded on each side of those the rendered rows need. */
const keptPages = 2;
/** The count in the user's digit grouping; one formatter, since making one is slow and the grid renders often. */
const countFormat = new Intl.NumberFormat();

/**
 * "Try again" whose focus is still to be placed: the pages it asked for that have not answered,
 * those that came back, and whether any failed again. The pages answer in any order, so the
 * focus waits for all of them before it gives up on a title in view.
 */
interface RetryFocus {
  waiting: Set<number>;
  back: Set<number>;
  failedAgain: boolean;
}

const retryFocusOf = (pages: number[]): RetryFocus => ({ waiting: new Set(pages), back: new Set(), failedAgain: false });

/** One grid page as the query cache holds it. */
export function libraryPageQuery(machineId: string, sectionId: string, params: GridParams, page: number) {
  return {
    queryKey: [machineId, "libraryPage", sectionId, params, page],
    queryFn: () => sectionPage(currentServer(), sectionId, { start: page * gridPageSize, size: gridPageSize, ...params }),
    staleTime: 60000,
  };
}

/** The pages of one grid instance: loaded items, pages in flight, failures and the total. */
function useGridPages(section: LibrarySection, params: GridParams) {
  const machineId = useAccountStore((state) => state.server?.machineId ?? "");
  const pages = useRef(new Map<number, LibraryItem[]>());
  const inFlight = useRef(new Set<number>());
  /**
   * Pages that failed with none of their titles shown, and why. Each waits for "Try again":
   * asked for again as rows come and go, a failing server would be asked at every scroll step.
   */
  const failures = useRef(new Map<number, unknown>());
  /** Whether a page has arrived: until then a failure is the whole grid's. */
  const started = useRef(false);
  /** The pages the rendered rows need, as last kept; null until rows are drawn. */
  const around = useRef<{ first: number; last: number } | null>(null);
  /** The focus of the last "Try again", until it is placed. */
  const retryFocus = useRef<RetryFocus | null>(null);
  const [total, setTotal] = useState<number | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [loaded, redraw] = useReducer((n: number) => n + 1, 0);
  const keyOf = useCallback((page: number) => libraryPageQuery(machineId, section.id, params, page).queryKey, [machineId, section.id, params]);

  const fetchPage = useCallback(
    (page: number, again = false) => {
      if ((!again && (pages.current.has(page) || failures.current.has(page))) || inFlight.current.has(page)) return;
      inFlight.current.add(page);
      queryClient
        .fetchQuery(libraryPageQuery(machineId, section.id, params, page))
        .then((answer) => {
          // The first page to arrive is drawn in the task that brings it, not after a frame of
          // an empty grid: its posters are asked for that much sooner.
          const first = pages.current.size === 0;
          started.current = true;
          pages.current.set(page, answer.items);
          if (retryFocus.current?.waiting.delete(page)) retryFocus.current.back.add(page);
          const show = () => {
            setTotal(answer.total);
            redraw();
          };
          if (first) flushSync(show);
          else show();
        })
        .catch((failure: unknown) => {
          const retried = retryFocus.current?.waiting.delete(page) ?? false;
          if (retried) retryFocus.current!.failedAgain = true;
          if (!started.current) setError((old: unknown) => old ?? failure);
          else if (!pages.current.has(page) && isNear(around.current, page)) {
            // A page held already keeps its rows when asked again fails; one not held says why,
            // unless the view has left it meanwhile: forgotten as its page was, as kept it would
            // stand there again, never asked, when the view comes back.
            failures.current.set(page, failure);
            redraw();
          } else if (retried) redraw();
        })
        .finally(() => inFlight.current.delete(page));
    },
    [machineId, section.id, params],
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
      around.current = { first, last };
      const near = (page: number) => isNear(around.current, page);
      for (const page of [...pages.current.keys()]) {
        if (near(page)) continue;
        pages.current.delete(page);
        queryClient.removeQueries({ queryKey: keyOf(page), exact: true });
      }
      // A failure is forgotten with the pages: its rows are asked for when the view comes back.
      for (const page of [...failures.current.keys()]) if (!near(page)) failures.current.delete(page);
    },
    [keyOf],
  );

  const retry = () => {
    setError(null);
    retryFocus.current = retryFocusOf([0]);
    fetchPage(0, true);
  };
  /** "Try again" on the failed pages: asked for in place, beside the rows already loaded. */
  const retryFailed = useCallback(() => {
    const again = [...failures.current.keys()];
    failures.current.clear();
    retryFocus.current = retryFocusOf(again);
    for (const page of again) fetchPage(page);
    redraw();
  }, [fetchPage]);
  /** `loaded` counts arrivals and failures, so that a view of the (mutable) maps knows to render again. */
  return { pages: pages.current, failures: failures.current, loaded, total, error, fetchPage, keepAround, retry, retryFailed, retryFocus };
}

/** Whether a page is among those kept around the rendered rows (all are before rows are drawn). */
function isNear(around: { first: number; last: number } | null, page: number): boolean {
  return around === null || (page >= around.first - keptPages && page <= around.last + keptPages);
}

/** "Try again" went away with its sentence, leaving the focus nowhere (or on a failure that came back). */
function focusLost(): boolean {
  return focusFellToBody() || document.activeElement!.closest(".grid-failure") !== null;
}

/**
 * The first title in view, below the toolbar, of a page that came back; null when none is. The
 * rows in view are read from the scroll area itself, since the rows drawn reach beyond it.
 */
function firstTitleBackInView(area: HTMLElement | null, margin: number, rowHeight: number, columns: number, total: number, back: Set<number>): number | null {
  if (!area) return null;
  const rows = Math.ceil(total / columns);
  const inView = rowsInView(area.scrollTop, area.clientHeight, margin, rowHeight, rows, 0, scrollPadding);
  const from = inView.top * columns;
  const to = Math.min((inView.last + 1) * columns, total);
  let first: number | null = null;
  for (const page of back) {
    const index = Math.max(from, page * gridPageSize);
    if (index < Math.min(to, (page + 1) * gridPageSize) && (first === null || index < first)) first = index;
  }
  return first;
}

const mixedFailuresMessage = "These titles could not be loaded: their pages failed in different ways.";

/** The sentence of a run of failed pages: their own when they share it, else one that fits them all. */
function runError(failures: unknown[]): unknown {
  const sentences = new Set(failures.map(errorMessage));
  return sentences.size === 1 ? failures[0] : mixedFailuresMessage;
}

const AlphabetRail = memo(function AlphabetRail({ letters, current, onJump }: { letters: Letter[]; current: string | null; onJump: (index: number) => void }) {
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
});

interface GridRowProps {
  /** Index of the row's first title in the section. */
  first: number;
  columns: number;
  total: number;
  top: number;
  /** The loaded page holding the row's first title, and the next one when the row runs into it. */
  items: LibraryItem[] | undefined;
  nextItems: LibraryItem[] | undefined;
  /** Whether those pages failed: their titles' cells stay empty beneath the failure's sentence. */
  failed: boolean;
  nextFailed: boolean;
  holdArtwork: boolean;
}

/** One row of posters; rendered again only when its pages arrive or its place changes, not on every scroll step. */
const GridRow = memo(function GridRow({ first, columns, total, top, items, nextItems, failed, nextFailed, holdArtwork }: GridRowProps) {
  const page = Math.floor(first / gridPageSize);
  return (
    <div className="grid-row" data-row={first / columns} style={{ transform: `translateY(${top}px)` }}>
      {Array.from({ length: columns }, (_, c) => {
        const index = first + c;
        if (index >= total) return <div key={c} />;
        const own = Math.floor(index / gridPageSize) === page;
        const item = (own ? items : nextItems)?.[index % gridPageSize];
        if (!item && (own ? failed : nextFailed)) return <div key={`p${index}`} />;
        return item ? (
          // Eager: the rows drawn are those near the view, and the browser's lazy check would hold
          // each poster's request until after the row's layout.
          <PosterCard key={item.id} item={item} holdArtwork={holdArtwork} eager />
        ) : (
          // No shimmer while rows fly past: its animation repaints every placeholder each frame.
          <div key={`p${index}`} className={holdArtwork ? "grid-placeholder" : "grid-placeholder shimmer"} aria-hidden="true" />
        );
      })}
    </div>
  );
});

/**
 * The rows over which each run of consecutive failed pages shows its sentence: those that hold
 * its titles alone, so that it covers no loaded title of a row shared with a neighbouring page
 * (unless the run has no row of its own).
 */
function failureRuns(failures: Map<number, unknown>, columns: number, total: number): { page: number; top: number; bottom: number; error: unknown }[] {
  const runs: { page: number; top: number; bottom: number; error: unknown }[] = [];
  const sorted = [...failures.keys()].sort((a, b) => a - b);
  for (let i = 0; i < sorted.length; i++) {
    const page = sorted[i];
    const reasons = [failures.get(page)];
    while (sorted[i + 1] === sorted[i] + 1) reasons.push(failures.get(sorted[++i]));
    const start = page * gridPageSize;
    const end = Math.min((sorted[i] + 1) * gridPageSize, total);
    if (start >= end) continue;
    let top = Math.floor(start / columns);
    let bottom = Math.floor((end - 1) / columns);
    if (start % columns !== 0 && top < bottom) top++;
    if (end < total && end % columns !== 0 && top < bottom) bottom--;
    runs.push({ page, top, bottom, error: runError(reasons) });
  }
  return runs;
}

interface GridRowsProps {
  scroller: () => HTMLElement | null;
  element: RefObject<HTMLDivElement | null>;
  margin: number;
  columns: number;
  rowHeight: number;
  total: number;
  grid: ReturnType<typeof useGridPages>;
  letters: Letter[];
  onLetter: (key: string | null) => void;
  /** Called after each draw until the first view is complete. */
  onDrawn: (() => void) | undefined;
  /** Whether rows beyond the view's edges are drawn: not before the first view is complete. */
  withOverscan: boolean;
}

/**
 * The rows in and near the view. Scrolling renders this alone, and only when the rows in view
 * change; the toolbar, count and rail above it stay as they are.
 */
function GridRows({ scroller, element, margin, columns, rowHeight, total, grid, letters, onLetter, onDrawn, withOverscan }: GridRowsProps) {
  // Posters and pages of rows that only fly past are never asked for (they would arrive after
  // their rows have gone); those where the scroll settles are.
  const scrollingFast = useFastScroll(scroller);
  const rows = Math.ceil(total / columns);
  const view = useRowWindow(scroller, margin, rowHeight, rows, overscan, withOverscan, scrollPadding);
  const { pages, failures, fetchPage, keepAround, retryFailed } = grid;

  useEffect(() => {
    if (view.last < 0) return;
    const needed = pagesForRows(view.first, view.last, columns, total);
    if (!scrollingFast) for (const page of needed) fetchPage(page);
    if (needed.length > 0) keepAround(needed[0], needed[needed.length - 1]);
  }, [view.first, view.last, columns, total, scrollingFast, fetchPage, keepAround]);

  // After "Try again" the focus goes to the first title in view that came back, where the button
  // stood, not to the page's body, whichever of the pages asked again answers first; back to the
  // button when none came back in view and one failed again.
  useLayoutEffect(() => {
    const asked = grid.retryFocus.current;
    if (asked === null || view.last < 0) return;
    // The user has put the focus somewhere meanwhile.
    if (!focusLost()) return void (grid.retryFocus.current = null);
    const index = firstTitleBackInView(scroller(), margin, rowHeight, columns, total, asked.back);
    const card = index === null ? null : element.current?.querySelector(`[data-row="${Math.floor(index / columns)}"]`)?.children[index % columns];
    if (card instanceof HTMLElement && card.matches(".card")) {
      grid.retryFocus.current = null;
      return focusInPlace(card);
    }
    if (asked.waiting.size > 0) return;
    grid.retryFocus.current = null;
    if (asked.failedAgain) focusRetry(element.current?.querySelector(".grid-failure"));
  });

  const letter = letters.length > 0 && view.last >= 0 ? letterAt(letters, view.top * columns) : null;
  useEffect(() => onLetter(letter), [letter, onLetter]);
  useEffect(() => {
    if (view.last >= 0) onDrawn?.();
  });

  // Each run of failed pages near the view, with its sentence, comes before its first row drawn,
  // so that Tab reaches its "Try again" between the titles above and below it.
  const failedRuns = failureRuns(failures, columns, total).filter((run) => run.top <= view.last && run.bottom >= view.first);
  const shown: ReactNode[] = [];
  for (let index = view.first; index <= view.last; index++) {
    const first = index * columns;
    const page = Math.floor(first / gridPageSize);
    const lastPage = Math.floor((first + columns - 1) / gridPageSize);
    for (const run of failedRuns) {
      if (Math.max(run.top, view.first) !== index) continue;
      shown.push(
        <div key={`failed${run.page}`} className="grid-failure" style={{ top: run.top * rowHeight, height: (run.bottom - run.top + 1) * rowHeight }}>
          <ErrorState error={run.error} onRetry={retryFailed} />
        </div>,
      );
    }
    shown.push(
      <GridRow
        key={index}
        first={first}
        columns={columns}
        total={total}
        top={index * rowHeight}
        items={pages.get(page)}
        nextItems={lastPage === page ? undefined : pages.get(lastPage)}
        failed={failures.has(page)}
        nextFailed={lastPage !== page && failures.has(lastPage)}
        holdArtwork={scrollingFast}
      />,
    );
  }
  return <>{shown}</>;
}

export function LibraryGrid({ section, params, sortTitle, onShown }: { section: LibrarySection; params: GridParams; sortTitle: string; onShown: () => void }) {
  const posterSize = useSettingsStore((state) => state.posterSize);
  const grid = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [margin, setMargin] = useState(0);
  const scroller = useRef<HTMLElement | null>(null);
  const getScroller = useCallback(() => scroller.current, []);
  const pages = useGridPages(section, params);
  const { total, error, retry } = pages;
  // A first page that failed shows its error in place of the grid; "Try again" brings back a new grid element.
  const failed = error !== null && total === null;
  const firstView = useFirstView(grid, total !== null && total > 0, total === 0 || failed);
  useEffect(() => {
    if (firstView.shown) onShown();
  }, [firstView.shown, onShown]);

  // Measured when the browser lays the grid out (the observer's first call), not by forcing a
  // layout inside the render that mounts it: the tab is drawn sooner, and the first page's answer
  // does not wait behind that layout.
  useEffect(() => {
    const element = grid.current;
    if (!element) return;
    scroller.current = element.closest<HTMLElement>(".main-scroll");
    const observer = new ResizeObserver(() => {
      setWidth(element.clientWidth);
      const area = scroller.current;
      if (area) setMargin(element.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [failed]);

  const columns = gridColumns(width, posterSize);
  const rowHeight = estimatedRowHeight(width, columns, posterSize);

  const railShown = params.sort.startsWith("titleSort") && params.title === "";
  const letterQuery = serverQuery(
    ["firstCharacter", section.id, params.type, params.filters],
    (client) => firstCharacters(client, section.id, { type: params.type, ...params.filters }),
    // Asked for once the first view is complete: its answer must not hold back the posters in view.
    { staleTime: 120000, enabled: railShown && firstView.shown },
  );
  const letters = useMemo(() => {
    const list = letterQuery.data ?? [];
    return params.sort.endsWith(":desc") ? [...list].reverse() : list;
  }, [letterQuery.data, params.sort]);
  // The current letter: that of the first title in the row at the top of the view.
  const [current, setCurrent] = useState<string | null>(null);
  const jump = useCallback(
    (index: number) => {
      const area = scroller.current;
      if (area) area.scrollTop = margin + rowOfLetter(letters, index, columns) * rowHeight - scrollPadding;
    },
    [margin, letters, columns, rowHeight],
  );

  // A first page asked again that failed again: the focus goes back to its "Try again", which
  // went away while it was asked for.
  const failedArea = useRef<HTMLDivElement>(null);
  const retryFocus = pages.retryFocus;
  useLayoutEffect(() => {
    if (!failed || !retryFocus.current?.failedAgain) return;
    retryFocus.current = null;
    if (focusFellToBody()) focusRetry(failedArea.current);
  }, [failed, retryFocus]);

  if (failed)
    return (
      <div ref={failedArea}>
        <ErrorState error={error} onRetry={retry} />
      </div>
    );
  return (
    <div className="library-grid-area">
      <div className="grid-count">
        {total === null ? <Spinner size={16} /> : `${countFormat.format(total)} title${total === 1 ? "" : "s"}${sortTitle ? ` · by ${sortTitle.toLowerCase()}` : ""}`}
      </div>
      {total === 0 && <EmptyState icon="search" title="Nothing matches" text="Try a different search or remove a filter." />}
      <div className="grid-with-rail">
        <div
          ref={grid}
          className="library-grid"
          style={{ height: total ? Math.ceil(total / columns) * rowHeight : 0, "--row-h": `${rowHeight}px`, "--columns": columns, "--column-gap": `${gridGap}px` } as CSSProperties}
        >
          {total !== null && total > 0 && width > 0 && (
            <GridRows
              scroller={getScroller}
              element={grid}
              margin={margin}
              columns={columns}
              rowHeight={rowHeight}
              total={total}
              grid={pages}
              letters={railShown ? letters : []}
              onLetter={setCurrent}
              onDrawn={firstView.check}
              withOverscan={firstView.shown}
            />
          )}
        </div>
        {railShown &&
          (letterQuery.isPending ? (
            // The rail's room is kept while its letters load, so that their arrival does not take a column away from the rows drawn.
            <div className="rail-space" aria-hidden="true" />
          ) : (
            letters.length > 3 && <AlphabetRail letters={letters} current={current} onJump={jump} />
          ))}
      </div>
      {total === null && !error && <PageLoader />}
    </div>
  );
}
