#include "mini/mini_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumaret::mini {

std::int32_t round_physical(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);  // halves away from zero
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(r, lo, hi));
}

MainGeometry window_geometry(double scale, Rect client) {
  MainGeometry g{scale, client.x, client.y, client.width, client.height, 0, 0};
  const double logical = std::clamp(client.width / scale * 0.26, 300.0, 440.0);
  g.mini_width = round_physical(scale * logical);
  g.mini_height = round_physical(logical * 9 * 0.0625 * scale);
  return g;
}

Point corner_position(const MainGeometry& g, Corner corner) {
  const std::int64_t margin = round_physical(24 * g.scale);
  const std::int64_t inset = round_physical(76 * g.scale);
  const bool right = corner & 1;
  const bool bottom = corner & 2;
  const std::int64_t x = right ? std::int64_t{g.x} + g.width - g.mini_width - margin : std::int64_t{g.x} + margin;
  const std::int64_t y = bottom ? std::int64_t{g.y} + g.height - margin - g.mini_height : std::int64_t{g.y} + inset;
  return {round_physical(static_cast<double>(x)), round_physical(static_cast<double>(y))};
}

}  // namespace lumaret::mini
