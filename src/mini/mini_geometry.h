#pragma once
// Where the mini player sits inside the main window's client area, how a drag moves it and
// which corner a throw ends in. Pure arithmetic, so it is tested on fractional scale factors
// that GTK never reports. Positions are physical pixels, in the frame of the windows'
// client_rect.
#include <cstdint>
#include <string_view>

#include "base/shell_app.h"

namespace lumaret::mini {

// Corner codes: bit 0 set means the right side, bit 1 set the bottom side.
enum Corner : std::uint8_t { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3 };

struct MainGeometry {
  double scale = 1;
  int x = 0;  // client area, physical pixels
  int y = 0;
  int width = 0;
  int height = 0;
  int mini_width = 0;
  int mini_height = 0;
};

// Rounds halves away from zero and holds the result to 32 bits; not a number gives 0.
std::int32_t round_physical(double value);

// The main window's geometry with the mini player's size for it: 26 % of the logical client
// width, held to 300..440 logical pixels, 16:9.
MainGeometry window_geometry(double scale, Rect client);

// The physical point of the mini player's top-left corner in the given corner: 24 logical
// pixels from the side and the bottom, 76 from the top.
Point corner_position(const MainGeometry& g, Corner corner);

// "tl", "tr", "bl"; anything else is bottom right.
Corner parse_corner(std::string_view code);
const char* corner_code(Corner corner);

// A drag from `origin` by (dx, dy) logical pixels, held inside the client area.
Point drag_position(const MainGeometry& g, Point origin, double dx, double dy);

// The corner a throw from `start` with velocity (vx, vy) logical pixels per millisecond ends
// in: where the window's centre would be 220 ms later; ties go right and bottom.
Corner choose_corner(const MainGeometry& g, Point start, double vx, double vy);

// The snap glide's position after `seconds`: ease-out cubic over 0.26 s.
Point glide_position(Point start, Point target, double seconds);

}  // namespace lumaret::mini
