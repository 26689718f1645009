/*
 * Pins the arithmetic that places and moves the mini window, then the glide that carries it to a
 * corner. Sizes start from the main window's logical width and are scaled and rounded to physical
 * pixels; corners, drags and throws build on that rounded size. The glide tests pass in their own
 * clock, pause and move callbacks, so no real time passes and the moves can be counted. A shared
 * state with a generation and a busy flag tells whether a glide ran to its end or was superseded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mini/mini_geometry.h"
#include "mini/snap_animation.h"

namespace lumaret::mini {
namespace {

// Ties go away from zero, so 2.5 gives 3 and -2.5 gives -3. Values beyond the 32-bit range are
// held at its ends, and NaN becomes 0 because it has no nearest integer.
TEST(MiniGeometryTest, RoundsHalvesAwayFromZeroAndHoldsToThirtyTwoBits) {
  const std::vector<std::pair<double, std::int32_t>> cases = {
      {2.5, 3}, {-2.5, -3}, {247.5, 248}, {0.49999, 0}, {-0.5, -1}, {1280.4, 1280}, {720.5, 721},
      {3e10, 2147483647}, {-3e10, -2147483647 - 1}, {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), 2147483647},
  };
  for (const auto& [v, r] : cases) EXPECT_EQ(round_physical(v), r) << v;
}

// The width is 26 % of the logical width, held between 300 and 440, and the height is 9/16 of it.
// Rounding comes last, after scaling: 2220 at 1.5 is 1480 logical, so 384.8 x 216.45, which scales
// to 577.2 x 324.675 and gives 577 x 325. Rounding 384.8 to 385 first would give 577.5 and so 578.
TEST(MiniGeometryTest, TheMiniSizeFollowsTheMainWindowsLogicalWidth) {
  struct Case {
    int width;
    double scale;
    int mini_width, mini_height;
  };
  const std::vector<Case> cases = {
      {1920, 1.0, 440, 248},  // 499.2 held to 440; 247.5 rounds up
      {2000, 1.0, 440, 248},
      {1000, 1.0, 300, 169},  // 260 raised to 300; 168.75
      {900, 1.0, 300, 169},
      {1600, 1.0, 416, 234},
      {1480, 1.0, 385, 216},  // 384.8 and 216.45
      {1500, 1.5, 450, 253},  // 1000 logical: 300 x 168.75, times 1.5
      {2220, 1.5, 577, 325},
      {1000, 1.25, 375, 211},
      {2560, 1.25, 550, 309},
      {3840, 2.0, 880, 495},
      {0, 0.0, 0, 0},  // no scale: 300 logical, nothing physical
  };
  for (const auto& c : cases) {
    const MainGeometry g = window_geometry(c.scale, {0, 0, c.width, 900});
    EXPECT_EQ(g.mini_width, c.mini_width) << c.width << " at " << c.scale;
    EXPECT_EQ(g.mini_height, c.mini_height) << c.width << " at " << c.scale;
  }
}

// Margins are logical and grow with the scale: at 1.25 the side margin is 30 and the top one 95.
// The far corners subtract the rounded mini size, so bottom right is 100 + 1600 - 416 - 30 = 1254
// and 50 + 900 - 234 - 30 = 686.
TEST(MiniGeometryTest, CornersSitTwentyFourFromTheSidesAndBottomAndSeventySixFromTheTop) {
  struct Case {
    double scale;
    Rect client;
    Corner corner;
    Point at;
  };
  const std::vector<Case> cases = {
      {1.0, {100, 50, 1600, 900}, kBottomRight, {1260, 692}},
      {1.0, {100, 50, 1600, 900}, kBottomLeft, {124, 692}},
      {1.0, {100, 50, 1600, 900}, kTopRight, {1260, 126}},
      {1.0, {100, 50, 1600, 900}, kTopLeft, {124, 126}},
      {1.0, {100, 50, 1480, 900}, kBottomRight, {1171, 710}},
      {1.25, {100, 50, 1600, 900}, kTopLeft, {130, 145}},
      {1.25, {100, 50, 1600, 900}, kTopRight, {1254, 145}},
      {1.25, {100, 50, 1600, 900}, kBottomLeft, {130, 686}},
      {1.25, {100, 50, 1600, 900}, kBottomRight, {1254, 686}},
      {1.5, {0, 0, 2220, 1200}, kTopLeft, {36, 114}},
  };
  for (const auto& c : cases) {
    const Point p = corner_position(window_geometry(c.scale, c.client), c.corner);
    EXPECT_EQ(p.x, c.at.x) << corner_code(c.corner) << " at " << c.scale;
    EXPECT_EQ(p.y, c.at.y) << corner_code(c.corner) << " at " << c.scale;
  }
}

// Codes match exactly, in lower case and at full length. Anything else, the empty text included,
// falls back to bottom right.
TEST(MiniGeometryTest, CornerCodes) {
  const std::vector<std::pair<const char*, Corner>> cases = {
      {"tl", kTopLeft}, {"tr", kTopRight}, {"bl", kBottomLeft}, {"br", kBottomRight},
      {"", kBottomRight}, {"TL", kBottomRight}, {"tlx", kBottomRight}, {"left", kBottomRight},
  };
  for (const auto& [code, corner] : cases) EXPECT_EQ(parse_corner(code), corner) << code;
  // An unknown code comes back as bottom right, so the other three corners pass only if both
  // functions agree on their codes.
  for (Corner c : {kTopLeft, kTopRight, kBottomLeft, kBottomRight}) EXPECT_EQ(parse_corner(corner_code(c)), c);
}

TEST(MiniGeometryTest, DragsMoveByScaledOffsetsAndStayInsideTheClientArea) {
  const MainGeometry g = window_geometry(1.0, {100, 50, 1600, 900});  // mini 416 x 234
  struct Case {
    double dx, dy;
    Point at;
  };
  // The offset is rounded before it is added: -2.5 becomes -3 and 400 becomes 397, whereas
  // rounding the sum 397.5 would give 398.
  const std::vector<Case> cases = {
      {2.5, -2.5, {603, 397}},        // halves away from zero
      {-10000, -10000, {100, 50}},    // pinned to the top-left edge
      {10000, 10000, {1284, 716}},    // right edge = 100 + 1600 - 416
  };
  for (const auto& c : cases) {
    const Point p = drag_position(g, {600, 400}, c.dx, c.dy);
    EXPECT_EQ(p.x, c.at.x) << c.dx;
    EXPECT_EQ(p.y, c.at.y) << c.dy;
  }
  // The mini is 300 x 169 here, so the right limit 100 + 200 - 300 = 0 lies left of the client
  // area. The left and top edges win when the two limits cross.
  const MainGeometry narrow = window_geometry(1.0, {100, 50, 200, 100});  // narrower than the mini
  const Point p = drag_position(narrow, {150, 60}, 50, 50);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 50);
  const MainGeometry scaled = window_geometry(2.0, {0, 0, 3840, 2160});
  EXPECT_EQ(drag_position(scaled, {100, 100}, 1.25, 0).x, 103) << "2.5 physical pixels round to 3";
}

// The throw speed is in logical pixels per millisecond. At scale 1.25, 220 ms carries a speed of
// -2.0 by -550 physical pixels, from centre x 1254 + 208 = 1462 to 912, still right of the centre
// line at 900.
TEST(MiniGeometryTest, AThrowEndsInTheCornerItsCentreWouldReachIn220Milliseconds) {
  const MainGeometry g = window_geometry(1.25, {100, 50, 1600, 900});  // mini 416 x 234
  const Point br = corner_position(g, kBottomRight);                    // (1254, 686)
  struct Case {
    double vx, vy;
    Corner corner;
  };
  const std::vector<Case> cases = {
      {0, 0, kBottomRight},
      {-2.0, 0, kBottomRight},  // centre projected to x 912, not less than 900
      {-2.1, 0, kBottomLeft},   // 884.5
      {0, -3, kTopRight},
      {-9, -9, kTopLeft},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_corner(g, br, c.vx, c.vy), c.corner) << c.vx << "," << c.vy;
  // A centre exactly on the client area's centre lines goes right and bottom.
  const MainGeometry g1 = window_geometry(1.0, {100, 50, 1600, 900});  // mini 416 x 234
  EXPECT_EQ(choose_corner(g1, {100 + 800 - 208, 50 + 450 - 117}, 0, 0), kBottomRight);
  EXPECT_EQ(choose_corner(g1, {100 + 800 - 209, 50 + 450 - 118}, 0, 0), kTopLeft);
}

TEST(SnapAnimationTest, GlidesInAtMost32StepsAndLandsExactly) {
  MiniState state;
  state.generation = 7;
  state.busy = true;
  std::vector<Point> moves;
  // The clock and pause callbacks share this variable, so time advances only when the glide
  // pauses.
  double now = 0;
  int pauses = 0;
  // A clock that advances 5 ms per pause: 32 steps end before 0.26 s.
  snap_animation(
      state, {7, {0, 0}, {1000, -1000}}, [&] { return now; }, [&] { now += 0.005, ++pauses; },
      [&](Point p) { moves.push_back(p); });
  // 32 timed moves plus the final one on the target. No pause follows the last timed move, hence
  // 31 pauses.
  ASSERT_EQ(moves.size(), 33u);
  EXPECT_EQ(pauses, 31);
  EXPECT_EQ(moves.front().x, 0) << "the first move lands on the start";
  EXPECT_EQ(moves[32].x, 1000);
  EXPECT_EQ(moves[32].y, -1000);
  // The 32nd timed move comes at 0.155 s of 0.26 s, so it is still short of the target.
  EXPECT_LT(moves[31].x, 1000);
  EXPECT_FALSE(state.busy);

  // Halfway through the time, 87.5 % of the way.
  EXPECT_EQ(glide_position({0, 0}, {1000, 200}, 0.13).x, 875);
  // The remaining distance shrinks with the cube of the remaining time: 1 - 0.5^3 = 0.875, and
  // 0.875 x 200 = 175. Times before the start or after the end are held to the two end points.
  EXPECT_EQ(glide_position({0, 0}, {1000, 200}, 0.13).y, 175);
  EXPECT_EQ(glide_position({10, 10}, {1000, 200}, -1).x, 10);
  EXPECT_EQ(glide_position({10, 10}, {1000, 200}, 5).x, 1000);
}

TEST(SnapAnimationTest, EndsEarlyWhenTimeIsUpAndStopsWhenTheGenerationChanges) {
  MiniState state;
  state.generation = 3;
  state.busy = true;
  std::vector<Point> moves;
  double now = 0;
  snap_animation(
      state, {3, {0, 0}, {100, 100}}, [&] { return now; }, [&] { now += 0.1; }, [&](Point p) { moves.push_back(p); });
  EXPECT_EQ(moves.size(), 5u) << "timed moves at 0, 0.1, 0.2 and 0.3 s (past the end), then the final one";
  EXPECT_FALSE(state.busy);

  moves.clear();
  now = 0;
  state.busy = true;
  // The pause raises the generation from 3 to 4, which no longer matches the 3 the glide was
  // given, so it stops before its second move.
  snap_animation(
      state, {3, {0, 0}, {100, 100}}, [&] { return now; }, [&] { ++state.generation; },
      [&](Point p) { moves.push_back(p); });
  EXPECT_EQ(moves.size(), 1u) << "superseded after its first step: no final move";
  EXPECT_TRUE(state.busy) << "a superseded glide leaves busy to its successor";
}

}  // namespace
}  // namespace lumaret::mini
