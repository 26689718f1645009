// A live line chart: one SVG stretched to its box, areas under each series, a legend and the peak.
import { useId } from "react";

export interface ChartSeries {
  label: string;
  color: string;
  values: number[];
}

const width = 920;

export function LineChart({ series, height = 150, max = 0, format }: { series: ChartSeries[]; height?: number; max?: number; format: (value: number) => string }) {
  const id = useId();
  const columns = Math.max(2, ...series.map((s) => s.values.length));
  const top = Math.max(max, 1, ...series.flatMap((s) => s.values));
  const x = (k: number) => ((k / (columns - 1)) * width).toFixed(1);
  const y = (v: number) => (height - 6 - (v / top) * (height - 16)).toFixed(1);
  return (
    <div className="line-chart">
      <svg viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="none" role="img" aria-label={series.map((s) => s.label).join(", ")}>
        <defs>
          {series.map((s, index) => (
            <linearGradient key={s.label} id={`${id}-${index}`} x1="0" y1="0" x2="0" y2="1">
              <stop offset="0%" stopColor={s.color} stopOpacity={0.28} />
              <stop offset="100%" stopColor={s.color} stopOpacity={0} />
            </linearGradient>
          ))}
        </defs>
        {[0.25, 0.5, 0.75, 1].map((share) => (
          <line key={share} x1={0} x2={width} y1={y(top * share)} y2={y(top * share)} stroke="#ffffff" strokeOpacity={0.08} strokeWidth={1} vectorEffect="non-scaling-stroke" />
        ))}
        {series.map((s, index) => {
          if (s.values.length < 2) return null;
          const points = s.values.map((v, k) => `${x(k)},${y(v)}`);
          const line = `M${points.join(" L")}`;
          const area = `${line} L${x(s.values.length - 1)},${height} L0,${height} Z`;
          return (
            <g key={s.label}>
              <path d={area} fill={`url(#${id}-${index})`} />
              <path d={line} fill="none" stroke={s.color} strokeWidth={2} strokeLinejoin="round" vectorEffect="non-scaling-stroke" />
            </g>
          );
        })}
      </svg>
      <div className="chart-foot">
        <div className="chart-legend">
          {series.map((s) => (
            <span key={s.label}>
              <i className="chart-dot" style={{ background: s.color }} />
              {s.label} {s.values.length ? format(s.values[s.values.length - 1]) : ""}
            </span>
          ))}
        </div>
        <span>Peak {format(top)}</span>
      </div>
    </div>
  );
}
