// The About panel beside an item: credits, dates, scores, media facts, and its dialogs.
import { useAccountStore } from "../../account/accountStore";
import { channelLabel, formatBitrate, formatBytes, formatDate, formatRuntime, resolutionLabel } from "../../format/formatters";
import { navigate } from "../../nav/navStore";
import type { LibraryItem, TagRef } from "../../plex/items";
import { Button } from "../../ui/controls";
import { openItemDialog } from "../itemDialogStore";

const joined = (tags: TagRef[]) => tags.map((tag) => tag.tag).join(", ");

/** The panel's label and value lines, each only when its value is. */
export function aboutLines(item: LibraryItem): [string, string][] {
  const media = item.media[0];
  const lines: [string, string][] = [
    [item.type === "show" || item.type === "episode" ? "Network" : "Studio", item.studio],
    [item.type === "show" ? "Premiered" : "Released", formatDate(item.originallyAvailableAt)],
    ["Genres", joined(item.genres)],
    ["Country", joined(item.countries)],
    ["Rated", item.contentRating],
    ["Runtime", item.type === "show" ? "" : formatRuntime(item.duration)],
    ...item.scores.map((score): [string, string] => [
      score.kind === "critic" ? `${score.source} critics` : score.source,
      score.source === "Rotten Tomatoes" ? `${Math.round(score.value * 10)}%` : `${score.value.toFixed(1)} / 10`,
    ]),
    ["Collections", joined(item.collections)],
    ["Labels", joined(item.labels)],
    ["Edition", item.editionTitle],
  ];
  if (media) {
    lines.push(["Video", [resolutionLabel(media), media.dynamicRange, media.videoCodec.toUpperCase(), media.videoFrameRate].filter(Boolean).join(" · ")]);
    lines.push(["Audio", [media.audioCodec.toUpperCase(), channelLabel(media.audioChannels), media.atmos ? "Atmos" : ""].filter(Boolean).join(" · ")]);
    lines.push(["Bitrate", formatBitrate(media.bitrate)]);
    lines.push(["File size", formatBytes(media.parts.reduce((sum, part) => sum + part.size, 0))]);
  }
  if (item.media.length > 1) lines.push(["Versions", `${item.media.length} available`]);
  lines.push(["Added", formatDate(item.addedAt)]);
  return lines.filter(([, value]) => value !== "");
}

function PeopleLine({ label, people }: { label: string; people: TagRef[] }) {
  if (people.length === 0) return null;
  return (
    <div className="about-line">
      <dt>{label}</dt>
      <dd>
        {people.slice(0, 3).map((person, i) => (
          <span key={`${person.id}-${i}`}>
            {i > 0 && ", "}
            {person.id ? (
              <button type="button" className="inline-link" onClick={() => navigate({ name: "person", id: person.id, title: person.tag })}>
                {person.tag}
              </button>
            ) : (
              person.tag
            )}
          </span>
        ))}
      </dd>
    </div>
  );
}

export function AboutPanel({ item }: { item: LibraryItem }) {
  const owned = useAccountStore((state) => state.server?.owned === true);
  return (
    <aside className="about-panel">
      <h2>About</h2>
      {item.tagline && <p className="about-tagline">“{item.tagline}”</p>}
      <dl>
        <PeopleLine label={item.directors.length === 1 ? "Director" : "Directors"} people={item.directors} />
        <PeopleLine label="Writers" people={item.writers} />
        {aboutLines(item).map(([label, value]) => (
          <div key={label} className="about-line">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <div className="about-actions">
        {item.media.length > 0 && <Button variant="outline" size="sm" icon="info" label="Media info" onClick={() => openItemDialog({ kind: "info", item })} />}
        {owned && <Button variant="outline" size="sm" icon="edit" label="Edit" onClick={() => openItemDialog({ kind: "edit", item })} />}
      </div>
    </aside>
  );
}
