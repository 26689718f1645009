// The title block above the seek bar: the logo or title (a link to the title's page), the
// episode line, and the facts. An episode's clear logo is its show's, as the server sends it.
import { episodeLabel } from "../../format/formatters";
import { FactsLine, TitleArt } from "../../library/cards/badges";
import { navigate } from "../../nav/navStore";
import type { LibraryItem } from "../../plex/items";
import { usePlayerStore } from "../playerStore";

const openPage = (id: string) => {
  void usePlayerStore.getState().minimize();
  navigate({ name: "item", id });
};

export function PlayerTitle({ item }: { item: LibraryItem }) {
  const episode = item.type === "episode";
  const art = <TitleArt item={item} logo={item.logo} maxWidth={240} maxHeight={60} level={2} />;
  const linked = item.type === "movie" || episode;
  const pageId = episode ? item.grandparentId : item.id;
  return (
    <div className="player-title">
      {linked && pageId ? (
        <button type="button" className="player-title-link" title={`Go to ${episode ? item.grandparentTitle : item.title}`} onClick={() => openPage(pageId)}>
          {art}
        </button>
      ) : (
        art
      )}
      {episode && (
        <button type="button" className="player-episode" title="Go to this episode" onClick={() => openPage(item.id)}>
          {episodeLabel(item)} · {item.title}
        </button>
      )}
      {item.type !== "clip" && <FactsLine item={item} withFormats={false} episode={false} />}
    </div>
  );
}
