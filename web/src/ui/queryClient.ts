// The server-state query cache and the queries bound to the connected server.
import { focusManager, QueryClient, useQuery, type QueryKey, type UseQueryOptions } from "@tanstack/react-query";
import { currentServer, useAccountStore } from "../account/accountStore";
import { itemChildren, itemDetails, relatedHubs, type LibraryItem } from "../plex/items";
import { sections, type LibrarySection } from "../plex/sections";
import type { ServerClient } from "../plex/serverClient";
import { useSettingsStore } from "../stores/settingsStore";

export const queryClient = new QueryClient({
  defaultOptions: {
    queries: { staleTime: 60000, gcTime: 1800000, retry: 1, refetchOnWindowFocus: false },
  },
});

export const refetchOnFocus = { refetchOnWindowFocus: true } as const;
export const liveQuery = { refetchOnWindowFocus: true, staleTime: 15000, refetchInterval: 60000 } as const;

// The cache hears the window gain and lose focus, and the page turn hidden: every return to the
// window is a change, so stale queries refetch each time, and intervals pause while it is away.
focusManager.setEventListener((handleFocus) => {
  if (typeof window === "undefined") return () => {};
  const onFocus = () => handleFocus(true);
  const onBlur = () => handleFocus(false);
  const onVisibility = () => handleFocus(document.visibilityState !== "hidden" && document.hasFocus());
  window.addEventListener("focus", onFocus);
  window.addEventListener("blur", onBlur);
  document.addEventListener("visibilitychange", onVisibility);
  return () => {
    window.removeEventListener("focus", onFocus);
    window.removeEventListener("blur", onBlur);
    document.removeEventListener("visibilitychange", onVisibility);
  };
});

// Another server with another token: nothing cached for the old one may show.
useAccountStore.subscribe((state, previous) => {
  const before = previous.server;
  const now = state.server;
  if (before && now !== before && (!now || now.token !== before.token)) queryClient.clear();
});

type ServerQueryOptions<T> = Omit<UseQueryOptions<T, Error, T, QueryKey>, "queryKey" | "queryFn">;

/** A query whose key starts with the connected server's machine identifier. */
export function serverQuery<T>(key: unknown[], fn: (client: ServerClient) => Promise<T>, options: ServerQueryOptions<T> = {}) {
  const server = useAccountStore((state) => state.server);
  return useQuery<T, Error, T, QueryKey>({
    queryKey: [server?.machineId ?? "", ...key],
    queryFn: () => fn(currentServer()),
    ...options,
  });
}

export function sectionsQuery() {
  return serverQuery(["sections"], sections, { staleTime: 300000 });
}

export function pickSection(all: LibrarySection[], kind: "movie" | "show", chosenId: string) {
  const ofKind = all.filter((section) => section.type === kind && !section.hidden);
  return { section: ofKind.find((section) => section.id === chosenId) ?? ofKind[0] ?? null, sections: ofKind };
}

export function librarySectionFor(kind: "movie" | "show") {
  const chosen = useSettingsStore((state) => (kind === "movie" ? state.movieSection : state.showSection));
  const query = sectionsQuery();
  return {
    ...pickSection(query.data ?? [], kind, chosen),
    loading: query.isLoading,
    /** A failed list with nothing cached: no section can be chosen, and none is known to be absent. */
    error: query.isError && !query.data ? query.error : null,
    retry: () => void query.refetch(),
  };
}

const keptKinds = new Set(["sections", "libraryMeta", "filterOptions", "serverPrefs"]);

/** Marks stale, and refetches when shown, the server data that the library's content can change. */
export function invalidateLibrary() {
  return queryClient.invalidateQueries({
    predicate: (query) => query.queryKey[0] !== "account" && !keptKinds.has(String(query.queryKey[1])),
  });
}

export function invalidateKey(value: unknown) {
  return queryClient.invalidateQueries({ predicate: (query) => query.queryKey.includes(value) });
}

export function itemQuery(id: string, options: ServerQueryOptions<LibraryItem> = {}) {
  return serverQuery(["item", id], (client) => itemDetails(client, id), {
    enabled: id !== "",
    staleTime: 30000,
    ...refetchOnFocus,
    ...options,
  });
}

export function childrenQuery(id: string) {
  return serverQuery(["children", id], (client) => itemChildren(client, id), {
    enabled: id !== "",
    staleTime: 30000,
    ...refetchOnFocus,
  });
}

export function relatedQuery(id: string) {
  return serverQuery(["related", id], (client) => relatedHubs(client, id), { enabled: id !== "", staleTime: 600000 });
}
