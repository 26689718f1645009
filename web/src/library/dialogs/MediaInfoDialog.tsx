// "Media info": every version, file and stream the server knows of, and the library facts.
import { formatBitrate, formatBytes, formatDate, formatRuntime } from "../../format/formatters";
import type { LibraryItem } from "../../plex/items";
import { PageLoader } from "../../ui/controls";
import { Dialog } from "../../ui/Dialog";
import { itemQuery } from "../../ui/queryClient";
import { audioLine, availability, streamKind, streamSummary, versionHeading, videoLine } from "./mediaInfo";

function Facts({ rows }: { rows: [string, string][] }) {
  return (
    <dl className="media-facts">
      {rows.map(([name, value]) => (
        <div key={name}>
          <dt>{name}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

export function MediaInfoDialog({ item: opened, close }: { item: LibraryItem; close: () => void }) {
  const query = itemQuery(opened.id);
  const item = query.data ?? opened;
  return (
    <Dialog title="Media info" subtitle={item.type === "episode" ? `${item.grandparentTitle} · ${item.title}` : item.title} onClose={close} width={760}>
      {!query.data && query.isLoading && <PageLoader />}
      <div className="media-info">
        {item.media.map((media, i) => (
          <section key={media.id || i} className="media-version">
            <h3>{versionHeading(media, i, item.media.length)}</h3>
            <Facts
              rows={[
                ["Duration", formatRuntime(media.duration || item.duration)],
                ["Bitrate", formatBitrate(media.bitrate) || "—"],
                ["Video", videoLine(media)],
                ["Audio", audioLine(media)],
              ]}
            />
            {media.parts.map((part, p) => (
              <div key={part.id || p} className="media-part">
                <span className="field-label">File</span>
                <code className="media-file">{part.file || part.key}</code>
                <Facts rows={[["Size", formatBytes(part.size) || "—"], ["Availability", availability(part)], ["Previews", part.indexes.includes("sd") ? "Generated" : "Not generated"]]} />
                <table className="media-streams">
                  <tbody>
                    {part.streams.map((stream, s) => (
                      <tr key={stream.id || s}>
                        <td>{streamKind(stream)}</td>
                        <td>{streamSummary(stream)}</td>
                        <td>{stream.selected ? "Selected" : stream.default ? "Default" : ""}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            ))}
          </section>
        ))}
        <footer className="media-footer">
          <Facts
            rows={[
              ["Library", item.librarySectionTitle || "—"],
              ["Added", formatDate(item.addedAt)],
              ["Updated", formatDate(item.updatedAt)],
              ["Plex ID", item.id],
              ...(item.guids.length ? [["External IDs", item.guids.join("  ·  ")] as [string, string]] : []),
            ]}
          />
        </footer>
      </div>
    </Dialog>
  );
}
