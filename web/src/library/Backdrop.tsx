// A title's background art behind a screen. A new art fades in over the old one only once it
// has loaded (or failed), so a screen never flashes empty; the colour wash eases between titles.
import { useEffect, useRef, useState } from "react";
import { useAccountStore } from "../account/accountStore";
import { artworkPick, washColors, type WashColors } from "../format/formatters";
import type { LibraryItem } from "../plex/items";
import { useSettingsStore } from "../stores/settingsStore";

export interface BackdropLayer {
  key: number;
  src: string;
  wash: WashColors | null;
  ready: boolean;
}

const washSignature = (wash: WashColors | null) => (wash ? `${wash.topLeft}${wash.topRight}${wash.bottomRight}${wash.bottomLeft}` : "");

/** The layers after the image or the wash changed: same image recolours, a new one stacks. */
export function nextLayers(layers: BackdropLayer[], src: string, wash: WashColors | null, key: number): BackdropLayer[] {
  const newest = layers.at(-1);
  if (newest && newest.src === src) return [...layers.slice(0, -1), { ...newest, wash }];
  const ready = layers.filter((layer) => layer.ready).at(-1);
  return [...(ready ? [ready] : []), { key, src, wash, ready: src === "" }];
}

/** The last ready layer shows; every layer before it is leaving. */
export const showingIndex = (layers: BackdropLayer[]) => layers.map((layer) => layer.ready).lastIndexOf(true);

const leaveAfterMs = 700;
const transparent = { topLeft: "transparent", topRight: "transparent", bottomRight: "transparent", bottomLeft: "transparent" };

export function Backdrop({
  item,
  className,
  width = 1600,
  height = 900,
  wash,
}: {
  item: LibraryItem | null;
  className?: string;
  width?: number;
  height?: number;
  wash?: WashColors | null;
}) {
  const server = useAccountStore((state) => state.server);
  const colorWash = useSettingsStore((state) => state.colorWash);
  const path = item ? artworkPick(item, "backdrop") : "";
  const src = path && server ? server.image(path, width, height) : "";
  const colours = wash ?? item?.ultraBlur ?? null;
  const signature = washSignature(colours);
  const counter = useRef(0);
  const [layers, setLayers] = useState<BackdropLayer[]>([]);

  useEffect(() => {
    if (!src && !colours) return;
    setLayers((old) => nextLayers(old, src, colours, ++counter.current));
  }, [src, signature]);

  const newest = layers.at(-1);
  useEffect(() => {
    if (!newest?.ready || layers.length < 2) return;
    const timer = setTimeout(() => setLayers((old) => (old.at(-1)?.key === newest.key ? [old.at(-1)!] : old)), leaveAfterMs);
    return () => clearTimeout(timer);
  }, [newest?.key, newest?.ready, layers.length]);

  const markReady = (key: number) => setLayers((old) => old.map((layer) => (layer.key === key ? { ...layer, ready: true } : layer)));
  const showing = showingIndex(layers);
  const corners = (showing >= 0 && washColors(layers[showing].wash)) || transparent;
  const extra = className ? ` ${className}` : "";
  return (
    <>
      {colorWash && (
        <div className={`backdrop-tint${extra}`} aria-hidden="true">
          <div
            className="backdrop-wash"
            style={
              {
                "--wash-tl": corners.topLeft,
                "--wash-tr": corners.topRight,
                "--wash-br": corners.bottomRight,
                "--wash-bl": corners.bottomLeft,
              } as React.CSSProperties
            }
          />
        </div>
      )}
      <div className={`backdrop${extra}${colorWash ? " washed" : ""}`} aria-hidden="true">
        {layers.map((layer, index) => (
          <div key={layer.key} className={["backdrop-layer", layer.ready && "ready", index < showing && "leaving"].filter(Boolean).join(" ")}>
            {layer.src && (
              <img
                className="backdrop-art"
                src={layer.src}
                alt=""
                decoding="async"
                draggable={false}
                onLoad={() => markReady(layer.key)}
                onError={() => markReady(layer.key)}
              />
            )}
          </div>
        ))}
        <div className="backdrop-scrim" />
      </div>
    </>
  );
}
