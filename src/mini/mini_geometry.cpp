/*
 * Turns the main window's scale and client area into the mini player's size, corner points, drag
 * limits and glide positions. Lengths given in logical pixels are multiplied by the scale and
 * rounded, then added to physical positions. Nothing here keeps state or touches a window.
 */
#include "mini/mini_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumaret::mini {
namespace {

// Pixel sums are taken in 64 bits and held to 32 rather than wrapped around: a window pushed
// beyond the coordinate range stays at its edge instead of jumping to the other side.
std::int32_t held(std::int64_t v) { return round_physical(static_cast<double>(v)); }

}  // namespace

std::int32_t round_physical(double value) {
  // NaN must be caught first: clamp would pass it on, and converting it to an integer is
  // undefined.
  if (std::isnan(value)) return 0;
  const double r = std::round(value);  // halves away from zero
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(r, lo, hi));
}

// The height comes from the unrounded logical width. A client 1920 wide at scale 1.5 is 1280
// logical, so the mini player is 332.8 logical wide: 499 by 281 physical pixels. The scale must
// not be negative or zero for a meaningful size.
MainGeometry window_geometry(double scale, Rect client) {
  MainGeometry g{scale, client.x, client.y, client.width, client.height, 0, 0};
  // The lower bound first: fmax also turns a NaN (a zero scale) into 300.
  const double logical = std::fmin(std::fmax(0.26 * (client.width / scale), 300.0), 440.0);
  g.mini_width = round_physical(logical * scale);
  g.mini_height = round_physical(logical * 9 / 16 * scale);
  return g;
}

// For a 1000 by 800 client at (0, 0), scale 1 and a 300 by 169 mini player, bottom right is (676,
// 607) and top left is (24, 76).
Point corner_position(const MainGeometry& g, Corner corner) {
  const std::int64_t margin = round_physical(24 * g.scale);
  const std::int64_t inset = round_physical(76 * g.scale);
  const bool right = corner & 1;
  const bool bottom = corner & 2;
  const std::int64_t x = right ? std::int64_t{g.x} + g.width - (g.mini_width + margin) : std::int64_t{g.x} + margin;
  const std::int64_t y = bottom ? std::int64_t{g.y} + g.height - (g.mini_height + margin) : std::int64_t{g.y} + inset;
  return {held(x), held(y)};
}

Corner parse_corner(std::string_view code) {
  if (code == "tl") return kTopLeft;
  if (code == "tr") return kTopRight;
  if (code == "bl") return kBottomLeft;
  return kBottomRight;
}

const char* corner_code(Corner corner) {
  constexpr const char* codes[] = {"tl", "tr", "bl", "br"};
  return codes[corner & 3];
}

Point drag_position(const MainGeometry& g, Point origin, double dx, double dy) {
  const std::int64_t x = std::int64_t{origin.x} + round_physical(dx * g.scale);
  const std::int64_t y = std::int64_t{origin.y} + round_physical(dy * g.scale);
  // The upper limit never falls below the client's own edge. A mini player larger than the client
  // is thus pinned to the left or top, and clamp gets the ordered bounds it requires.
  const std::int64_t right = std::max(std::int64_t{g.x} + g.width - g.mini_width, std::int64_t{g.x});
  const std::int64_t bottom = std::max(std::int64_t{g.y} + g.height - g.mini_height, std::int64_t{g.y});
  return {held(std::clamp<std::int64_t>(x, g.x, right)), held(std::clamp<std::int64_t>(y, g.y, bottom))};
}

// With scale 1, a 1280 wide client at x 0 and a 333 wide mini player at x 200, the centre is
// 366.5. A vx of 1.5 adds 330, giving 696.5, past the middle at 640, so the right side wins; at
// rest it would be the left.
Corner choose_corner(const MainGeometry& g, Point start, double vx, double vy) {
  const double centre_x = vx * 220 * g.scale + (g.mini_width * 0.5 + start.x);
  const double centre_y = vy * 220 * g.scale + (g.mini_height * 0.5 + start.y);
  const bool right = centre_x >= g.width * 0.5 + g.x;
  const bool bottom = centre_y >= g.height * 0.5 + g.y;
  return static_cast<Corner>((right ? 1 : 0) + (bottom ? 2 : 0));
}

// Time is held to the glide's span, so negative seconds give the start and late ones the target.
// Halfway, at 0.13 s, e is 0.875: a glide from 100 to 900 is already at 800.
Point glide_position(Point start, Point target, double seconds) {
  const double t = std::min(std::max(seconds, 0.0) / 0.26, 1.0);
  const double e = 1 - std::pow(1 - t, 3);
  return {held(std::int64_t{start.x} + round_physical((std::int64_t{target.x} - start.x) * e)),
          held(std::int64_t{start.y} + round_physical((std::int64_t{target.y} - start.y) * e))};
}

}  // namespace lumaret::mini
