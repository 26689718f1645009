// The small facts of an item: scores, format badges, the facts line, the title logo, and a
// card's watched badge and progress bar.
import { useState, type ReactNode } from "react";
import { useAccountStore } from "../../account/accountStore";
import { reachableServer } from "../../account/reachableServer";
import { episodeLabel, episodesLeft, formatBadges, formatDate, formatRuntime, isWatched, progressOf, timeLeft } from "../../format/formatters";
import type { ItemScore, LibraryItem } from "../../plex/items";
import { useSettingsStore } from "../../stores/settingsStore";
import { Icon } from "../../ui/Icon";

/** The audience scores shown: Rotten Tomatoes and IMDb, else the first TVDB or TMDB one. */
export function shownScores(scores: ItemScore[]): ItemScore[] {
  const audience = scores.filter((score) => score.kind === "audience");
  const main = audience.filter((score) => score.source === "Rotten Tomatoes" || score.source === "IMDb");
  if (main.length > 0) return main;
  const other = audience.find((score) => score.source === "TVDB" || score.source === "TMDB");
  return other ? [other] : [];
}

function TomatoMark({ fresh }: { fresh: boolean }) {
  return (
    <svg viewBox="0 0 80 80" height={17} role="img" aria-label="Rotten Tomatoes" className="score-img">
      {fresh ? (
        <>
          <circle cx="40" cy="45" r="30" fill="#fa320a" />
          <path d="M28 14c6 2 9 6 12 10 3-5 8-8 14-8-3 5-6 8-11 10 6 0 11 2 14 6-7 1-13 0-17-3-3 4-8 6-15 6 3-4 7-7 12-8-4-2-7-6-9-13z" fill="#00912d" />
          <ellipse cx="30" cy="40" rx="7" ry="5" fill="#fff" opacity=".85" />
          <circle cx="52" cy="56" r="4" fill="#ffd700" />
        </>
      ) : (
        <>
          <path d="M40 10l8 14 16-6-4 16 14 8-14 8 4 16-16-6-8 14-8-14-16 6 4-16-14-8 14-8-4-16 16 6z" fill="#0fc755" />
          <path d="M40 24l5 9 10-4-2 10 9 5-9 5 2 10-10-4-5 9-5-9-10 4 2-10-9-5 9-5-2-10 10 4z" fill="#7ae582" />
          <circle cx="40" cy="42" r="6" fill="#ffd700" />
          <circle cx="40" cy="42" r="2.5" fill="#fff" />
        </>
      )}
    </svg>
  );
}

function ImdbMark() {
  return (
    <svg viewBox="0 0 900 500" height={15} role="img" aria-label="IMDb" className="score-img">
      <rect width="900" height="500" rx="70" fill="#F5C518" />
      <path d="M120 110h80v280h-80zM250 110h110l25 150 25-150h110v280h-70V200l-35 190h-60l-35-190v190h-70zM570 110h120c60 0 90 30 90 80v120c0 50-30 80-90 80H570zm70 60v160h40c15 0 25-8 25-25V195c0-17-10-25-25-25z" fill="#000" />
    </svg>
  );
}

export function RatingBadges({ item, compact }: { item: LibraryItem; compact?: boolean }) {
  const scores = shownScores(item.scores);
  if (scores.length === 0) return null;
  return (
    <span className={compact ? "rating-badges compact" : "rating-badges"}>
      {scores.map((score) =>
        score.source === "Rotten Tomatoes" ? (
          <span key="rt" className="score" title="Rotten Tomatoes audience score">
            <TomatoMark fresh={score.value >= 6} />
            {Math.round(score.value * 10)}%
          </span>
        ) : score.source === "IMDb" ? (
          <span key="imdb" className="score" title="IMDb rating">
            <ImdbMark />
            {score.value.toFixed(1)}
          </span>
        ) : (
          <span key={score.source} className="score" title={`${score.source} rating`}>
            <Icon name="starFill" size={13} style={{ color: "#e9c46a", fill: "#e9c46a" }} />
            {score.value.toFixed(1)}
          </span>
        ),
      )}
    </span>
  );
}

export function FormatBadges({ item }: { item: LibraryItem }) {
  const badges = formatBadges(item);
  if (badges.length === 0) return null;
  return (
    <span className="format-badges">
      {badges.map((badge) => (
        <span key={badge} className="format-badge">
          {badge}
        </span>
      ))}
    </span>
  );
}

/** The facts of an item in their order, empty ones left out. */
export function factsOf(item: LibraryItem, withEpisode = true): string[] {
  const facts: string[] = [];
  if (item.type === "episode") {
    if (withEpisode) facts.push(episodeLabel(item));
    facts.push(formatDate(item.originallyAvailableAt));
  } else if (item.year) {
    facts.push(String(item.year));
  }
  if (item.type !== "episode") facts.push(item.genres.slice(0, 2).map((genre) => genre.tag).join(" / "));
  if (item.type === "show" && item.childCount) facts.push(`${item.childCount} season${item.childCount === 1 ? "" : "s"}`);
  else if (item.type === "season" && item.leafCount) facts.push(`${item.leafCount} episodes`);
  else if (item.type !== "show" && item.type !== "season" && item.viewOffset && item.duration) facts.push(timeLeft(item));
  else if (item.type !== "show" && item.type !== "season" && item.duration) facts.push(formatRuntime(item.duration));
  return facts.filter(Boolean);
}

export function FactsLine({ item, withFormats = true, episode = true, children }: { item: LibraryItem; withFormats?: boolean; episode?: boolean; children?: ReactNode }) {
  const rating = item.contentRating.replace(/^gb\//, "");
  const facts = factsOf(item, episode);
  return (
    <div className="facts-line">
      {rating && <span className="rating-badge">{rating}</span>}
      {facts.map((fact, i) => (
        <span key={i} className="fact">
          {i > 0 && <span className="fact-dot">·</span>}
          {fact}
        </span>
      ))}
      <RatingBadges item={item} />
      {withFormats && <FormatBadges item={item} />}
      {children}
    </div>
  );
}

export const titleTextOf = (item: LibraryItem) =>
  item.type === "episode" ? item.grandparentTitle || item.title : item.type === "season" && item.parentTitle ? item.parentTitle : item.title;

export function TitleArt({
  item,
  logo,
  className,
  maxWidth = 420,
  maxHeight = 130,
  level = 1,
}: {
  item: LibraryItem;
  logo?: string;
  className?: string;
  maxWidth?: number;
  maxHeight?: number;
  level?: 1 | 2;
}) {
  const server = useAccountStore(reachableServer);
  const path = logo ?? item.logo;
  // What the image did, kept with the logo it did it for: a logo that is already in memory loads
  // at once, and a reset run after the change would undo its load and hide title and logo alike.
  const [seen, setSeen] = useState<{ path: string; state: "ready" | "failed" } | null>(null);
  const state = seen?.path === path ? seen.state : "loading";
  const text = titleTextOf(item);
  const Heading = level === 1 ? "h1" : "h2";
  const classes = ["title-art", className].filter(Boolean).join(" ");
  if (!path || !server || state === "failed") {
    return (
      <Heading className={`${classes} text`} style={{ maxWidth: maxWidth * 1.4 }}>
        {text}
      </Heading>
    );
  }
  return (
    <Heading className={classes}>
      <img
        src={server.image(path, maxWidth, maxHeight, { format: "png" })}
        alt={text}
        className={state === "ready" ? "ready" : undefined}
        style={{ maxWidth, maxHeight }}
        onLoad={() => setSeen({ path, state: "ready" })}
        onError={() => setSeen({ path, state: "failed" })}
      />
    </Heading>
  );
}

export function WatchBadge({ item }: { item: LibraryItem }) {
  const percent = useSettingsStore((state) => state.watchedPercent);
  if (isWatched(item, percent)) {
    return (
      <span className="watch-badge watched" title="Watched">
        <Icon name="check" size={13} strokeWidth={2.4} />
      </span>
    );
  }
  if ((item.type === "show" || item.type === "season") && item.leafCount && item.viewedLeafCount > 0) {
    const left = episodesLeft(item);
    return (
      <span className="watch-badge count" title={`${left} episodes left`}>
        {left}
      </span>
    );
  }
  return null;
}

/** The share of a card's progress bar, or none when there is no progress or it is all but done. */
export function progressWidth(item: LibraryItem): number | null {
  const f = progressOf(item);
  if (f === 0 || f > 0.995) return null;
  return Math.max(3, f * 100);
}

export function ProgressLine({ item }: { item: LibraryItem }) {
  const width = progressWidth(item);
  if (width === null) return null;
  return (
    <span className="progress-line">
      <span style={{ width: `${width}%` }} />
    </span>
  );
}
