// An item's backdrop filling its container: the art cross-fades in over the colour wash.
import { useEffect, useState } from "react";
import { useAccountStore } from "../account/accountStore";
import { artworkPick, washColors, type WashColors } from "../format/formatters";
import type { LibraryItem } from "../plex/items";
import { useSettingsStore } from "../stores/settingsStore";

interface Layer {
  key: number;
  src: string;
  ready: boolean;
}

let layerKey = 0;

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
  const [layers, setLayers] = useState<Layer[]>([]);

  useEffect(() => {
    if (!src) return setLayers([]);
    setLayers((old) => (old.at(-1)?.src === src ? old : [...old, { key: ++layerKey, src, ready: false }]));
  }, [src]);

  const newest = layers.at(-1);
  useEffect(() => {
    if (!newest?.ready) return;
    // Older layers go once the newest has faded in over them.
    const timer = setTimeout(() => setLayers((old) => old.filter((layer) => layer.key >= newest.key)), 700);
    return () => clearTimeout(timer);
  }, [newest?.key, newest?.ready]);

  const colors = colorWash ? washColors(wash ?? item?.ultraBlur ?? null) : null;
  return (
    <div className={["backdrop", className].filter(Boolean).join(" ")} aria-hidden="true">
      {colors && (
        <div
          className="backdrop-wash"
          style={{
            background: `radial-gradient(at 100% 0%, ${colors.topRight}, transparent 60%), radial-gradient(at 0% 0%, ${colors.topLeft}, transparent 60%), radial-gradient(at 100% 100%, ${colors.bottomRight}, transparent 60%), radial-gradient(at 0% 100%, ${colors.bottomLeft}, transparent 60%)`,
          }}
        />
      )}
      {layers.map((layer) => (
        <img
          key={layer.key}
          src={layer.src}
          alt=""
          draggable={false}
          decoding="async"
          className={layer.ready ? "backdrop-image ready" : "backdrop-image"}
          onLoad={() => setLayers((old) => old.map((entry) => (entry.key === layer.key ? { ...entry, ready: true } : entry)))}
          onError={() => setLayers((old) => old.filter((entry) => entry.key !== layer.key))}
        />
      ))}
      <div className="backdrop-scrim" />
    </div>
  );
}
