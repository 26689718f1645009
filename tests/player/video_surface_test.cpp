/*
 * Each test fills in a surface's fields by hand, calls refit() and checks what it leaves in offset
 * and applied. The size comes from sub_rect when one is set, otherwise from the client entry of
 * the current host, and each side is raised to at least 16. The return value tells whether the
 * applied size changed.
 */
#include <gtest/gtest.h>

#include "player/video_surface.h"

namespace lumaret::player {
namespace {

TEST(VideoSurfaceLayoutTest, TheVideoFillsTheSubRectangleOrTheClientAreaAtLeastSixteenPixels) {
  struct Case {
    Size client;
    std::optional<Rect> sub_rect;
    Point offset;
    Size applied;
  };
  const std::vector<Case> cases = {
      {{1280, 720}, std::nullopt, {0, 0}, {1280, 720}},
      {{10, 700}, std::nullopt, {0, 0}, {16, 700}},
      {{1280, 720}, Rect{11, -1, 1280, 721}, {11, -1}, {1280, 721}},
      {{1280, 720}, Rect{5, 6, 0, -5}, {5, 6}, {16, 16}},
      {{100, 100}, Rect{0, 0, 640, 360}, {0, 0}, {640, 360}},  // the client size plays no part
  };
  for (const auto& c : cases) {
    VideoSurface s;
    s.host = "main";
    s.client["main"] = c.client;
    s.sub_rect = c.sub_rect;
    // A stale offset, so the cases without a sub-rectangle show that refit() sets it back to {0,
    // 0}.
    s.offset = {99, 99};
    s.refit();
    EXPECT_EQ(s.offset.x, c.offset.x);
    EXPECT_EQ(s.offset.y, c.offset.y);
    EXPECT_EQ(s.applied, c.applied);
  }
}

TEST(VideoSurfaceLayoutTest, OnlyAChangedSizeCountsAsAResize) {
  VideoSurface s;
  s.host = "main";
  s.client["main"] = {1280, 720};
  s.client["mini"] = {333, 187};
  EXPECT_TRUE(s.refit());
  EXPECT_FALSE(s.refit());
  // Same size as the client area, so only the offset changes.
  s.sub_rect = Rect{40, 40, 1280, 720};
  EXPECT_FALSE(s.refit()) << "a move alone renders nothing anew";
  EXPECT_EQ(s.offset.x, 40);
  s.host = "mini";
  s.sub_rect.reset();
  EXPECT_TRUE(s.refit());
  EXPECT_EQ(s.applied, (Size{333, 187}));
  s.host = "unknown";
  s.refit();
  EXPECT_EQ(s.applied, (Size{16, 16})) << "a host of unknown size counts as empty";
}

}  // namespace
}  // namespace lumaret::player
