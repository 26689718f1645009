// A section as a searchable, filterable, sortable grid: the toolbar, the filter chips and the grid.
import { startTransition, useCallback, useEffect, useMemo, useState } from "react";
import { currentServer, useAccountStore } from "../../account/accountStore";
import { directoryEntries, sectionMeta, typeNumbers, type DirectoryEntry, type SectionDefinitions, type SectionFilter } from "../../plex/library";
import type { LibrarySection } from "../../plex/sections";
import { useSettingsStore } from "../../stores/settingsStore";
import { Button, ErrorState, IconButton, Select } from "../../ui/controls";
import { Icon } from "../../ui/Icon";
import { openMenu, type MenuItem } from "../../ui/menus";
import { queryClient, serverQuery } from "../../ui/queryClient";
import { useDebounced } from "../useDebounced";
import { LibraryGrid, libraryPageQuery } from "./LibraryGrid";

export const filterLabels: Record<string, string> = {
  unwatched: "Unwatched",
  inProgress: "In progress",
  hdr: "HDR",
  dovi: "Dolby Vision",
  hdr10plus: "HDR10+",
  atmos: "Dolby Atmos",
  unmatched: "Unmatched",
};

export const menuFilters = [
  "genre", "year", "decade", "contentRating", "resolution", "collection", "studio", "country",
  "audioLanguage", "subtitleLanguage", "label", "editionTitle", "network",
];

const posterSizes = ["compact", "comfortable", "large"] as const;
const optionsLimit = 400;

export interface LibraryView {
  sort: string;
  /** The server's words for the sort, kept with it so that they show before the definitions come. */
  sortTitle?: string;
  filters: Record<string, string>;
}

/**
 * A stored sort as the key and the direction the server sorts it in: only ":desc" is descending,
 * so a sort kept without a direction (or with one unknown) is the ascending list it gets.
 * Without a stored sort, titles ascending.
 */
function readSort(sort: string | undefined): { key: string; direction: "asc" | "desc" } {
  const [key, direction] = (sort ?? "").split(":");
  return { key: key || "titleSort", direction: direction === "desc" ? "desc" : "asc" };
}

/** The chip text of an active filter. */
export function chipLabel(name: string, value: string, filter: SectionFilter | undefined, valueTitle: string | undefined): string {
  if (value === "1" && filterLabels[name]) return filterLabels[name];
  const label = filter?.title || filterLabels[name] || name;
  return `${label}: ${valueTitle ?? value}`;
}

function filterOptions(machineId: string, filter: SectionFilter, type: number): Promise<DirectoryEntry[]> {
  return queryClient
    .fetchQuery({
      queryKey: [machineId, "filterOptions", filter.key, type],
      queryFn: () => directoryEntries(currentServer(), filter.key, type),
      staleTime: 600000,
    })
    .catch(() => []);
}

/** The view a section's grid asks for: its stored sort read by `readSort`, its words, and its filters. */
function viewOf(views: Record<string, Partial<LibraryView>>, sectionId: string): LibraryView {
  const stored = views[sectionId];
  const { key, direction } = readSort(stored?.sort);
  const sortTitle = typeof stored?.sortTitle === "string" && stored.sortTitle !== "" ? stored.sortTitle : undefined;
  return { sort: `${key}:${direction}`, sortTitle, filters: stored?.filters ?? {} };
}

/**
 * Asks for the first page of a section's grid as the user opens its Library tab, so that the
 * request leaves before the tab is drawn (the grid then takes the answer from the query cache).
 */
export function startLibrary(section: LibrarySection, kind: "movie" | "show"): void {
  const machineId = useAccountStore.getState().server?.machineId;
  if (!machineId) return;
  const view = viewOf(useSettingsStore.getState().libraryViews, section.id);
  const params = { type: typeNumbers[kind], sort: view.sort, filters: view.filters, title: "" };
  void queryClient.prefetchQuery(libraryPageQuery(machineId, section.id, params, 0));
}

export function LibraryBrowser({ section, kind, locked = {} }: { section: LibrarySection; kind: "movie" | "show"; locked?: Record<string, string> }) {
  const type = typeNumbers[kind];
  const machineId = useAccountStore((state) => state.server?.machineId ?? "");
  const views = useSettingsStore((state) => state.libraryViews);
  const posterSize = useSettingsStore((state) => state.posterSize);
  // The list is asked for, labelled and lettered by this one reading of the stored sort.
  const view = viewOf(views, section.id);
  const { key: sortKey, direction } = readSort(view.sort);
  const [search, setSearch] = useState("");
  const title = useDebounced(search.trim(), 300);
  const [valueTitles, setValueTitles] = useState<Record<string, { value: string; title: string }>>({});
  // The words of the sort before the definitions come: those kept with it, or "Title" for titles.
  const keptSortTitle = view.sortTitle ?? (sortKey === "titleSort" ? "Title" : undefined);
  // The definitions are asked for once the grid's first view is complete (kept ones show at once),
  // or at once for a sort kept without its words (chosen before they were kept with it).
  const [gridShown, setGridShown] = useState(false);
  const onGridShown = useCallback(() => startTransition(() => setGridShown(true)), []);
  const meta = serverQuery<SectionDefinitions>(["libraryMeta", section.id, type], (client) => sectionMeta(client, section.id, type), {
    staleTime: 1800000,
    enabled: gridShown || keptSortTitle === undefined,
  });

  const save = (change: Partial<LibraryView>) => {
    const state = useSettingsStore.getState();
    state.set("libraryViews", { ...state.libraryViews, [section.id]: { ...view, ...change } });
  };
  const setFilter = (name: string, value: string | null) => {
    const filters = { ...view.filters };
    if (value === null) delete filters[name];
    else filters[name] = value;
    save({ filters });
  };

  const definitions = meta.data;
  const filterOf = (name: string) => definitions?.filters.find((filter) => filter.filter === name);
  const own = Object.entries(view.filters).filter(([name]) => !(name in locked));

  // The titles of active values come from their filter's options, once.
  useEffect(() => {
    if (!definitions) return;
    for (const [name, value] of own) {
      const filter = filterOf(name);
      if (!filter || filter.type === "boolean" || valueTitles[name]?.value === value) continue;
      void filterOptions(machineId, filter, type).then((options) => {
        const found = options.find((option) => option.key === value);
        if (found) setValueTitles((old) => ({ ...old, [name]: { value, title: found.title } }));
      });
    }
  }, [definitions, JSON.stringify(view.filters)]);

  const openFilters = async (button: HTMLElement) => {
    if (!definitions) return;
    const booleans = definitions.filters.filter((filter) => filter.type === "boolean");
    const others = definitions.filters.filter((filter) => filter.type !== "boolean" && menuFilters.includes(filter.filter) && !(filter.filter in locked));
    const options = await Promise.all(others.map((filter) => filterOptions(machineId, filter, type)));
    const items: MenuItem[] = booleans.map((filter) => ({
      label: filterLabels[filter.filter] ?? filter.title,
      checked: view.filters[filter.filter] === "1",
      onSelect: () => setFilter(filter.filter, view.filters[filter.filter] === "1" ? null : "1"),
    }));
    items.push({ divider: true });
    others.forEach((filter, i) => {
      const current = view.filters[filter.filter];
      const list = options[i].slice(0, optionsLimit);
      items.push({
        label: filter.title,
        hint: current ? (valueTitles[filter.filter]?.value === current ? valueTitles[filter.filter].title : "1 selected") : undefined,
        submenu: list.length
          ? list.map((option) => ({
              label: option.title,
              checked: current === option.key,
              onSelect: () => {
                if (current === option.key) return setFilter(filter.filter, null);
                setValueTitles((old) => ({ ...old, [filter.filter]: { value: option.key, title: option.title } }));
                setFilter(filter.filter, option.key);
              },
            }))
          : [{ label: "No options", disabled: true }],
      });
    });
    openMenu(items, button, { minWidth: 230 });
  };

  const kept = view.sortTitle && sortKey !== "titleSort" ? [{ key: sortKey, title: view.sortTitle, defaultDirection: direction }] : [];
  const sorts = definitions?.sorts ?? [{ key: "titleSort", title: "Title", defaultDirection: "asc" }, ...kept];
  // Until the definitions come, a sort kept without its words is named by none, never as "Title".
  const sortTitle = definitions ? (sorts.find((sort) => sort.key === sortKey)?.title ?? "Title") : (keptSortTitle ?? "");
  const filters = useMemo(() => ({ ...view.filters, ...locked }), [JSON.stringify(view.filters), JSON.stringify(locked)]);
  const params = useMemo(() => ({ type, sort: view.sort, filters, title }), [type, view.sort, filters, title]);

  if (meta.isError && !meta.data) return <ErrorState error={meta.error} onRetry={() => void meta.refetch()} />;
  return (
    <div className="library-browser">
      <div className="library-toolbar">
        <label className="toolbar-search">
          <Icon name="search" size={17} />
          <input
            value={search}
            placeholder={`Search ${section.title}`}
            aria-label={`Search ${section.title}`}
            onChange={(event) => setSearch(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== "Escape") return;
              event.preventDefault();
              event.stopPropagation();
              setSearch("");
            }}
          />
          {search && <IconButton icon="x" label="Clear" size={15} onClick={() => setSearch("")} />}
        </label>
        <Button
          icon="sliders"
          disabled={!definitions}
          label={own.length > 0 ? `Filter · ${own.length}` : "Filter"}
          onClick={(event) => void openFilters(event.currentTarget)}
        />
        <Select
          label="Sort by"
          prefix={<span className="select-prefix">Sort</span>}
          value={sortKey}
          placeholder={definitions ? undefined : sortTitle}
          options={sorts.map((sort) => ({ value: sort.key, label: sort.title }))}
          onChange={(key) => {
            const chosen = sorts.find((sort) => sort.key === key);
            save({ sort: `${key}:${chosen?.defaultDirection || "asc"}`, sortTitle: chosen?.title });
          }}
        />
        <IconButton
          icon={direction === "asc" ? "chevronUp" : "chevronDown"}
          label={direction === "asc" ? "Ascending" : "Descending"}
          onClick={() => save({ sort: `${sortKey}:${direction === "asc" ? "desc" : "asc"}` })}
        />
        <div className="poster-sizes" role="group" aria-label="Poster size">
          {posterSizes.map((size, i) => (
            <button
              key={size}
              type="button"
              aria-label={`${size} posters`}
              aria-pressed={posterSize === size}
              title={`${size[0].toUpperCase()}${size.slice(1)} posters`}
              className={posterSize === size ? "size-btn on" : "size-btn"}
              onClick={() => useSettingsStore.getState().set("posterSize", size)}
            >
              <span style={{ width: 8 + 3 * i, height: 11 + 4 * i }} />
            </button>
          ))}
        </div>
      </div>
      {own.length > 0 && (
        <div className="filter-chips">
          {own.map(([name, value]) => (
            <button key={name} type="button" className="chip" onClick={() => setFilter(name, null)}>
              {chipLabel(name, value, filterOf(name), valueTitles[name]?.value === value ? valueTitles[name].title : undefined)}
              <Icon name="x" size={13} />
            </button>
          ))}
          <Button variant="text" label="Clear all" onClick={() => save({ filters: Object.fromEntries(Object.entries(view.filters).filter(([name]) => name in locked)) })} />
        </div>
      )}
      <LibraryGrid key={`${section.id}|${view.sort}|${JSON.stringify(filters)}|${title}`} section={section} params={params} sortTitle={sortTitle} onShown={onGridShown} />
    </div>
  );
}
