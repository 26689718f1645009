// What the screen shows: the video beneath the transparent page, placed by player_rect, shown
// and hidden, and moved into the mini layer and back; drawn by libmpv's software renderer, as on
// the session's software rasterizer, and through OpenGL, as with a graphics card.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "mini/mini_commands.h"
#include "player_fixture.h"

namespace lumaret::testing {
namespace {

// A solid picture is easy to tell from the page and from an empty video layer.
constexpr const char* kPicture = "av://lavfi:color=c=0xE02080:size=640x360:rate=25";
constexpr GtkTestShell::Rgb kVideo{224, 32, 128};
constexpr GtkTestShell::Rgb kBlue{0, 0, 255};

// A transparent page with one opaque box at (100, 100), 200 x 150.
constexpr const char* kPage =
    "<html><body style='margin:0;background:transparent'>"
    "<div style='position:absolute;left:100px;top:100px;width:200px;height:150px;background:#0000ff'></div>"
    "</body></html>";

bool near(GtkTestShell::Rgb a, GtkTestShell::Rgb b) {
  return std::abs(a.r - b.r) <= 40 && std::abs(a.g - b.g) <= 40 && std::abs(a.b - b.b) <= 40;
}

std::string text(GtkTestShell::Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// The renderer of a run: LUMARET_GPU_SW keeps OpenGL on a software rasterizer.
class DisplayTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { setenv("LUMARET_GPU_SW", GetParam(), 1); }
  void TearDown() override { unsetenv("LUMARET_GPU_SW"); }

  GtkTestShell& app = make_shell({.page_html = kPage});

  // Waits until the point shows (or stops showing) the video.
  void expect_video(int x, int y, bool shown, const char* what) {
    const bool reached = app.pump([&] { return near(app.pixel(x, y), kVideo) == shown; });
    EXPECT_TRUE(reached) << what << ": (" << x << "," << y << ") shows " << text(app.pixel(x, y));
  }
  void call(std::function<Outcome()> body) {
    Outcome out = app.call(body);
    ASSERT_TRUE(out.is_ok()) << error_of(out);
  }
};

TEST_P(DisplayTest, TheVideoShowsBeneathThePageWhereverThePageIsTransparent) {
  ASSERT_TRUE(app.wait_for_page());
  ASSERT_TRUE(init(app).is_ok());
  ASSERT_TRUE(command(app, {"loadfile", kPicture, "replace", "-1", "rebase-start-time=yes,start=none"}).is_ok());
  expect_video(640, 400, false, "hidden until player_show");
  call([&] { return player::player_show(app, "main", true); });
  expect_video(640, 400, true, "the bare page");
  expect_video(20, 700, true, "near a corner");
  EXPECT_TRUE(app.pump([&] { return near(app.pixel(200, 175), kBlue); }))
      << "the page's box covers the video: " << text(app.pixel(200, 175));

  call([&] { return player::player_rect(app, "main", player::VideoRect{600, 300, 320, 180}); });
  expect_video(760, 390, true, "inside the rectangle");
  expect_video(605, 305, true, "just inside its corner");
  expect_video(300, 500, false, "outside the rectangle");
  expect_video(940, 390, false, "right of the rectangle");
  call([&] { return player::player_rect(app, "main", std::nullopt); });
  expect_video(300, 500, true, "the whole window again");

  call([&] { return player::player_show(app, "main", false); });
  expect_video(640, 400, false, "hidden");
  call([&] { return player::player_show(app, "main", true); });
  expect_video(640, 400, true, "shown again");
}

TEST_P(DisplayTest, TheVideoMovesIntoTheMiniLayerAndBack) {
  ASSERT_TRUE(app.wait_for_page());
  ASSERT_TRUE(init(app).is_ok());
  ASSERT_TRUE(command(app, {"loadfile", kPicture, "replace", "-1", "rebase-start-time=yes,start=none"}).is_ok());
  call([&] { return player::player_show(app, "main", true); });
  call([&] { return player::player_rect(app, "main", player::VideoRect{0, 0, 640, 360}); });
  expect_video(640, 400, false, "outside the rectangle before the move");

  call([&] { return mini::mini_show(app, "br"); });  // 333 x 187 at (923, 509)
  expect_video(923 + 166, 509 + 93, true, "the mini layer");
  expect_video(925, 511, true, "the mini layer's corner");
  expect_video(300, 200, false, "the main layer no longer shows it");
  expect_video(900, 600, false, "beside the mini layer");
  const std::size_t ended = mpv_events(app, "end-file").size();
  const std::size_t positions = mpv_events(app, "property", "time-pos").size();
  EXPECT_TRUE(app.pump([&] { return mpv_events(app, "property", "time-pos").size() > positions + 2; }))
      << "playback goes on in the mini layer";

  call([&] { return mini::mini_hide(app); });
  expect_video(640, 400, true, "back in the main layer, filling it: the move dropped the rectangle");
  expect_video(300, 200, true, "the main layer");
  EXPECT_FALSE(app.window("mini")->is_visible());
  EXPECT_EQ(mpv_events(app, "end-file").size(), ended) << "moving the video does not end the file";

  call([&] { return mini::mini_show(app, "tl"); });  // (24, 76)
  expect_video(24 + 166, 76 + 93, true, "the mini layer a second time");
  expect_video(640, 400, false, "not the main layer");
}

// Shaders are refused at once where nothing would run them, so an upscaling tier falls back
// without waiting for passes that never come; OpenGL takes them. The start names the renderer,
// so the page knows that no tier runs on the software one.
TEST_P(DisplayTest, UpscalingShadersNeedOpenGl) {
  const Outcome started = init(app);
  ASSERT_TRUE(started.is_ok()) << error_of(started);
  const bool software = std::string_view(GetParam()) == "0";
  EXPECT_EQ(started.value(), Json({{"software", software}}));
  EXPECT_EQ(init(app).value(), started.value()) << "a second start answers the same";
  const Outcome added = command(app, {"change-list", "glsl-shaders", "append", "/nowhere/sharpen.glsl"});
  if (software) {
    EXPECT_EQ(error_of(added), "Upscaling shaders need hardware OpenGL: on this display the video is drawn in software.");
  } else {
    EXPECT_TRUE(added.is_ok()) << error_of(added);
  }
  EXPECT_TRUE(command(app, {"change-list", "glsl-shaders", "clr", ""}).is_ok());
}

INSTANTIATE_TEST_SUITE_P(Renderers, DisplayTest, ::testing::Values("0", "1"),
                         [](const auto& info) { return std::string(info.param) == "0" ? "Software" : "OpenGl"; });

}  // namespace
}  // namespace lumaret::testing
