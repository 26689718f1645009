// The product's mark: a hexagonal ring standing on a point, split into six faces with small gaps,
// clockwise from the upper-right face. Points on the 64 x 64 grid.
export const shardColors = ["#C3E8D3", "#71B9B0", "#3D7C7B", "#D0A977", "#E9D8AE", "#EEF2DD"];

const outer = 28;
const inner = 14;
const gap = 1.6; // degrees of the gap on each side of a face

function point(radius: number, degrees: number): [number, number] {
  const angle = (degrees * Math.PI) / 180;
  return [32 + radius * Math.cos(angle), 32 + radius * Math.sin(angle)];
}

/** Each face spans one side of the hexagon: from corner k to corner k + 1 (corners at -90 + 60k). */
export const shards: [number, number][][] = Array.from({ length: 6 }, (_, k) => {
  const start = -90 + 60 * k;
  const end = start + 60;
  const innerGap = (gap * outer) / inner; // keeps the gap's width even from rim to centre
  return [point(outer, start + gap), point(outer, end - gap), point(inner, end - innerGap), point(inner, start + innerGap)];
});
