// A person's filmography within the connected server's libraries.
import { useRef } from "react";
import { useAccountStore } from "../account/accountStore";
import type { Route } from "../nav/routes";
import type { LibraryItem } from "../plex/items";
import { personFilmography } from "../plex/library";
import { PosterCard } from "../library/cards/PosterCard";
import { useRetryFocus } from "../library/useRetryFocus";
import { Artwork, EmptyState, ErrorState, PageLoader } from "../ui/controls";
import { Icon } from "../ui/Icon";
import { sectionsQuery, serverQuery } from "../ui/queryClient";

const count = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** "3 movies · 1 show · 1998–2011", each piece only when it applies. */
export function filmographyLine(items: LibraryItem[]): string {
  const movies = items.filter((item) => item.type === "movie").length;
  const shows = items.filter((item) => item.type === "show").length;
  const years = items.map((item) => item.year).filter((year) => year > 0);
  return [
    movies ? count(movies, "movie") : "",
    shows ? count(shows, "show") : "",
    years.length ? `${Math.min(...years)}–${Math.max(...years)}` : "",
  ]
    .filter(Boolean)
    .join(" · ");
}

export default function PersonScreen({ route }: { route: Route }) {
  const { id, title, thumb } = route as Extract<Route, { name: "person" }>;
  const server = useAccountStore((state) => state.server);
  const sections = sectionsQuery();
  const films = serverQuery(["person", id], (client) => personFilmography(client, id, sections.data ?? []), { enabled: !!sections.data });
  const items = films.data ?? [];
  const movies = items.filter((item) => item.type === "movie");
  const shows = items.filter((item) => item.type === "show");
  const screen = useRef<HTMLElement>(null);
  const retrying = useRetryFocus(screen, !!films.data, (sections.isError && !sections.data) || (films.isError && !films.data));
  return (
    <section ref={screen} className="screen page-pad person-screen">
      <header className="person-head">
        <span className="person-portrait">{thumb && server ? <Artwork src={server.image(thumb, 240, 240)} alt="" fallback={<Icon name="person" size={48} />} /> : <Icon name="person" size={48} />}</span>
        <div>
          <div className="eyebrow">Filmography in your library</div>
          <h1 className="page-title">{title}</h1>
          {films.data && <div className="person-summary">{filmographyLine(items)}</div>}
        </div>
      </header>
      {sections.isError && !sections.data ? (
        <ErrorState error={sections.error} onRetry={retrying(() => sections.refetch())} />
      ) : films.isError && !films.data ? (
        <ErrorState error={films.error} onRetry={retrying(() => films.refetch())} />
      ) : !films.data ? (
        <PageLoader />
      ) : movies.length + shows.length === 0 ? (
        <EmptyState icon="person" title="Nothing in your library" text={`${title} doesn’t appear in any movie or show on this server.`} />
      ) : (
        <>
          {movies.length > 0 && (
            <>
              <h2 className="section-heading">Movies</h2>
              <div className="card-grid">
                {movies.map((item) => (
                  <PosterCard key={item.id} item={item} />
                ))}
              </div>
            </>
          )}
          {shows.length > 0 && (
            <>
              <h2 className="section-heading">TV Shows</h2>
              <div className="card-grid">
                {shows.map((item) => (
                  <PosterCard key={item.id} item={item} />
                ))}
              </div>
            </>
          )}
        </>
      )}
    </section>
  );
}
