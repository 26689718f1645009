// A sample of the subtitle style, over the backdrop of something the user is watching.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { useAccountStore } from "../account/accountStore";
import { artworkPick } from "../format/formatters";
import { continueWatching } from "../plex/library";
import { subtitlePositions, type Settings } from "../stores/settingsStore";
import { serverQuery } from "../ui/queryClient";

type SubtitleStyle = Pick<Settings, "subtitleScale" | "subtitleColor" | "subtitleEdge" | "subtitleBox" | "subtitleBold" | "subtitlePosition">;

/** The text's look in lengths of a 720-line picture whose height is `height` pixels. */
export function subtitleLook(style: SubtitleStyle, height: number): CSSProperties {
  const u = (n: number) => `${((n / 720) * height).toFixed(2)}px`;
  const look: CSSProperties = {
    color: style.subtitleColor,
    fontSize: u(38 * style.subtitleScale),
    fontWeight: style.subtitleBold ? 700 : 400,
  };
  if (style.subtitleBox === "none") {
    const outline = style.subtitleEdge === "outline" ? 1.8 : style.subtitleEdge === "raised" ? 1.3 : 0;
    const shadow = style.subtitleEdge === "shadow" ? 2.2 : style.subtitleEdge === "raised" ? 1.6 : 0;
    if (outline) {
      look.WebkitTextStroke = `${u(2 * outline)} #000`;
      look.paintOrder = "stroke fill";
    }
    if (shadow) look.textShadow = `${u(shadow)} ${u(shadow)} 0 rgba(0, 0, 0, 0.7)`;
  }
  return look;
}

export function SubtitlePreview({ settings }: { settings: SubtitleStyle }) {
  const frame = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState(0);
  const server = useAccountStore((state) => state.server);
  const continuing = serverQuery(["continue"], (client) => continueWatching(client), { enabled: !!server, staleTime: 15000 });

  useEffect(() => {
    const element = frame.current;
    if (!element) return;
    const measure = () => setHeight(element.getBoundingClientRect().height);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const backdrop = server ? (continuing.data ?? []).map((item) => artworkPick(item, "backdrop")).find(Boolean) : "";
  const u = (n: number) => `${((n / 720) * height).toFixed(2)}px`;

  return (
    <div ref={frame} className="subtitle-preview" aria-label="Subtitle preview">
      {backdrop && server && <img className="subtitle-preview-art" src={server.image(backdrop, 960, 540)} alt="" draggable={false} />}
      <div className="subtitle-preview-line" style={{ bottom: u(subtitlePositions[settings.subtitlePosition] ?? subtitlePositions.normal) }}>
        <span className={`subtitle-preview-text ${settings.subtitleBox}`} style={subtitleLook(settings, height)}>
          We should have been home an hour ago.
          <br />
          Then let’s not waste another minute.
        </span>
      </div>
    </div>
  );
}
