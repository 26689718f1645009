// The page's routes: a name and its fields, built in the order below.
export type Route =
  | { name: "home" }
  | { name: "section"; kind: "movie" | "show"; tab: "discover" | "library" | "categories"; genre?: string; genreTitle?: string }
  | { name: "item"; id: string; title?: string }
  | { name: "person"; id: string; title: string; thumb?: string }
  | { name: "hub"; key: string; title: string }
  | { name: "search"; query?: string }
  | { name: "downloads" }
  | { name: "settings"; mode: "app" | "server"; tab: string };

export type TabId = "home" | "movies" | "shows" | "search" | "downloads" | "settings" | "";

/** Two routes are the same when their serialised forms are equal (field order counts). */
export const sameRoute = (a: Route, b: Route) => JSON.stringify(a) === JSON.stringify(b);

export function tabOf(route: Route): TabId {
  switch (route.name) {
    case "home":
      return "home";
    case "section":
      return route.kind === "movie" ? "movies" : "shows";
    case "search":
    case "downloads":
    case "settings":
      return route.name;
    default:
      return "";
  }
}

/** The route that the `startPage` setting opens. */
export function startRoute(startPage: string): Route {
  if (startPage === "home") return { name: "home" };
  return { name: "section", kind: startPage === "movies" ? "movie" : "show", tab: "discover" };
}
