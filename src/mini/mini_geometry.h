#pragma once
// Where the mini player sits inside the main window's client area. Pure arithmetic, so it is
// tested on fractional scale factors that GTK never reports.
#include <cstdint>

#include "app/shell_app.h"

namespace lumaret::mini {

// Corner codes: bit 0 set means the right side, bit 1 set the bottom side.
enum Corner : std::uint8_t { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3 };

struct MainGeometry {
  double scale = 1;
  int x = 0;  // client area, screen position, physical pixels
  int y = 0;
  int width = 0;
  int height = 0;
  int mini_width = 0;
  int mini_height = 0;
};

// Rounds halves away from zero and holds the result to 32 bits; not a number gives 0.
std::int32_t round_physical(double value);

// The main window's geometry with the mini player's size for it.
MainGeometry window_geometry(double scale, Rect client);

// The physical point of the mini player's top-left corner in the given corner.
Point corner_position(const MainGeometry& g, Corner corner);

}  // namespace lumaret::mini
