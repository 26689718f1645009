import { shardColors, shards } from "./logoShards";

export function LogoMark({ size = 26 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" aria-hidden="true" className="logo-mark">
      {shards.map((points, i) => (
        <polygon key={i} points={points.map((p) => p.map((n) => n.toFixed(2)).join(",")).join(" ")} fill={shardColors[i]} />
      ))}
    </svg>
  );
}
