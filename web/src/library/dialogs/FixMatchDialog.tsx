// "Fix match": search the agent's candidates and apply the right one.
import { useEffect, useRef, useState } from "react";
import { currentServer, useAccountStore } from "../../account/accountStore";
import { applyMatch, matchCandidates, type MatchCandidate } from "../../plex/library";
import type { LibraryItem } from "../../plex/items";
import { asList, asObject, asText } from "../../plex/values";
import { Artwork, Button, EmptyState, Spinner } from "../../ui/controls";
import { Dialog } from "../../ui/Dialog";
import { invalidateKey, invalidateLibrary, sectionsQuery } from "../../ui/queryClient";
import { toast, toastError } from "../../ui/toasts";
import { yearInput } from "./editFields";

const refreshAfterMatchMs = 2500;

/** The file name of the item's first part, else its title. */
export function matchSubject(item: LibraryItem): string {
  const part = asObject(asList(asObject(asList(item.raw.Media)[0]).Part)[0]);
  const file = asText(part.file);
  return file ? file.split(/[\\/]/).pop()! : item.title;
}

export function FixMatchDialog({ item, close }: { item: LibraryItem; close: () => void }) {
  const server = useAccountStore((s) => s.server);
  const library = (sectionsQuery().data ?? []).find((s) => s.id === item.librarySectionId);
  const agent = library?.agent;
  const [title, setTitle] = useState(item.title);
  const [year, setYear] = useState(item.year ? String(item.year) : "");
  const [results, setResults] = useState<MatchCandidate[] | null>(null);
  const [searching, setSearching] = useState(false);
  const [applying, setApplying] = useState<string | null>(null);
  const hints = useRef({ title, year });
  hints.current = { title, year };

  // Searches overlap (the one at opening, the one when the agent arrives, each submit): only the
  // latest started may show its answer, whichever order they come back in.
  const latest = useRef(0);
  const search = async () => {
    const mine = ++latest.current;
    setSearching(true);
    try {
      const found = await matchCandidates(currentServer(), item.id, { title: hints.current.title, year: Number(hints.current.year) || undefined, agent, language: library?.language });
      if (mine === latest.current) setResults(found);
    } catch (error) {
      if (mine === latest.current) toastError(error);
    } finally {
      if (mine === latest.current) setSearching(false);
    }
  };
  useEffect(() => void search(), [agent]);

  const choose = async (candidate: MatchCandidate) => {
    setApplying(candidate.guid);
    try {
      await applyMatch(currentServer(), item.id, candidate.guid, candidate.name, candidate.year);
      toast(`Matched to “${candidate.name}”. Plex is updating its metadata.`, "success");
      close();
      setTimeout(() => {
        void invalidateKey(item.id);
        void invalidateLibrary();
      }, refreshAfterMatchMs);
    } catch (error) {
      toastError(error);
      setApplying(null);
    }
  };

  // Thumbs on other hosts come through the server's photo transcoder, never straight from the page.
  const thumbOf = (thumb: string) => (thumb && server ? server.image(thumb, 80, 120) : undefined);
  return (
    <Dialog title="Fix match" subtitle={`Choose the correct ${item.type === "show" ? "series" : "movie"} for ${matchSubject(item)}`} onClose={close} width={720}>
      <form
        className="match-search"
        onSubmit={(e) => {
          e.preventDefault();
          void search();
        }}
      >
        <input value={title} placeholder="Title" aria-label="Title" onChange={(e) => setTitle(e.target.value)} />
        <input value={year} placeholder="Year" aria-label="Year" style={{ width: 90 }} inputMode="numeric" onChange={(e) => setYear(yearInput(e.target.value))} />
        <Button type="submit" variant="ghost" icon="search" label="Search" busy={searching} />
      </form>
      <div className="match-results">
        {results === null ? (
          searching && <div className="centred"><Spinner /></div>
        ) : results.length === 0 ? (
          <EmptyState icon="search" title="No matches found" text="Try a different title or year." />
        ) : (
          results.map((candidate) => (
            <button key={candidate.guid} type="button" className="match-row" disabled={applying !== null} onClick={() => void choose(candidate)}>
              <span className="match-thumb">{candidate.thumb && <Artwork src={thumbOf(candidate.thumb)} />}</span>
              <span className="match-text">
                <b>{candidate.name}</b>
                {candidate.year !== 0 && <span className="dim"> ({candidate.year})</span>}
                {candidate.summary && <span className="match-summary">{candidate.summary}</span>}
                <span className="match-score">
                  {candidate.matched && "Current match · "}
                  {candidate.score}% confidence
                </span>
              </span>
              {applying === candidate.guid && <Spinner size={18} />}
            </button>
          ))
        )}
      </div>
    </Dialog>
  );
}
