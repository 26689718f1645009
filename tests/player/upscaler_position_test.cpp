// Where the Balanced tier's shaders put an edge at 2x: the brightness edge where mpv's own scaler
// puts it, and the colour edge in line with it. Drawn through OpenGL on the software rasterizer.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "player_fixture.h"

namespace lumaret::testing {
namespace {

// 640 x 360, each half split at x = 320: above black | white (brightness only), below
// red | cyan (brightness and colour). In the 1280 x 720 window both edges fall at x = 640.
constexpr const char* kEdges =
    "av://lavfi:color=c=black:size=640x360:rate=25,"
    "drawbox=x=320:y=0:w=320:h=180:color=white:t=fill,"
    "drawbox=x=0:y=180:w=320:h=180:color=0xC00000:t=fill,"
    "drawbox=x=320:y=180:w=320:h=180:color=0x00C0C0:t=fill";

struct Edges {
  double grey;              // the brightness edge (upper half)
  double red, green, blue;  // the colour edge, channel by channel (lower half)
};

class UpscalerPositionTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LUMARET_GPU_SW", "1", 1); }
  void TearDown() override { unsetenv("LUMARET_GPU_SW"); }

  GtkTestShell& app = make_shell();

  void ok(const Outcome& out) { ASSERT_TRUE(out.is_ok()) << error_of(out); }

  // An edge's sub-pixel place along a row band: how much of the 80 pixels around x = 640 still
  // holds the left plateau's value, so a symmetric blur or ring moves nothing.
  static double edge(const std::vector<double>& profile) {
    const double low = profile.front(), high = profile.back();
    double place = 600;
    for (size_t i = 1; i + 1 < profile.size(); ++i) place += 1 - (profile[i] - low) / (high - low);
    return place;
  }
  Edges measure() {
    std::vector<double> grey, red, green, blue;
    for (int x = 599; x <= 680; ++x) {
      double g = 0, r = 0, gr = 0, b = 0;
      for (int y : {60, 120, 240, 300}) g += app.pixel(x, y).r;
      for (int y : {420, 480, 600, 660}) {
        const auto p = app.pixel(x, y);
        r += p.r, gr += p.g, b += p.b;
      }
      grey.push_back(g), red.push_back(r), green.push_back(gr), blue.push_back(b);
    }
    return {edge(grey), edge(red), edge(green), edge(blue)};
  }
};

TEST_F(UpscalerPositionTest, AtTwiceTheSizeTheBalancedTierKeepsLumaAndChromaOnMpvsOwnEdge) {
  ASSERT_TRUE(init(app).is_ok());
  const auto set = [&](const std::vector<std::pair<std::string, Json>>& props) {
    for (const auto& [name, value] : props) ok(app.call([&] { return player::player_set(app, name, value); }));
  };
  // The reference: mpv's plain linear scaler, which keeps the edge's middle in place.
  set({{"scale", "bilinear"}, {"cscale", "bilinear"}, {"sigmoid-upscaling", false}});
  ok(command(app, {"loadfile", kEdges, "replace", "-1", "rebase-start-time=yes,start=none"}));
  ok(app.call([&] { return player::player_show(app, "main", true); }));
  ASSERT_TRUE(app.pump([&] { return app.pixel(960, 90).r > 200 && app.pixel(960, 500).b > 150; }))
      << "the picture never showed";
  app.pump_for(0.5);
  const Edges own = measure();
  EXPECT_NEAR(own.grey, 640.0, 0.1) << "mpv's own scaler";

  set({{"scale", "ewa_lanczossharp"}, {"cscale", "ewa_lanczossharp"}, {"dscale", "mitchell"},
       {"sigmoid-upscaling", true}});
  const std::string shaders = std::string(LUMARET_SOURCE_DIR) + "/resources/shaders/";
  for (const char* file : {"FSRCNNX_x2_16-0-4-1.glsl", "KrigBilateral.glsl"}) {
    ok(command(app, {"change-list", "glsl-shaders", "append", shaders + file}));
  }
  // Each shader is appended on its own, so a frame may have run the luma pass alone: wait for a
  // frame that ran both, then give the window time to show it (a frame in flight may still show
  // an earlier set of passes); an edge out of place that stays there fails below.
  bool ran = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(GtkTestShell::kStateBoundSeconds);
  for (; !ran && std::chrono::steady_clock::now() < give_up; app.pump_for(0.2)) {
    const Outcome passes = app.call([&] { return player::player_get(app, "vo-passes"); });
    const std::string names = passes.is_ok() ? passes.value().dump() : "";
    ran = names.find("2x luma from the edge directions") != std::string::npos &&
          names.find("KrigBilateral chroma upscaling") != std::string::npos;
  }
  ASSERT_TRUE(ran) << "the upscaler never ran";
  const auto in_place = [&](const Edges& e) {
    return std::abs(e.grey - own.grey) < 0.1 && std::abs(e.red - own.grey) < 0.1 && std::abs(e.green - own.grey) < 0.1 &&
           std::abs(e.blue - own.grey) < 0.1;
  };
  app.pump_for(0.5);
  Edges tier = measure();
  const auto settled_by = std::chrono::steady_clock::now() + std::chrono::duration<double>(GtkTestShell::kStateBoundSeconds);
  while (!in_place(tier) && std::chrono::steady_clock::now() < settled_by) {
    app.pump_for(0.25);
    tier = measure();
  }
  EXPECT_NEAR(tier.grey, own.grey, 0.1) << "brightness edge";
  EXPECT_NEAR(tier.red, own.grey, 0.1) << "colour edge, red";
  EXPECT_NEAR(tier.green, own.grey, 0.1) << "colour edge, green";
  EXPECT_NEAR(tier.blue, own.grey, 0.1) << "colour edge, blue";
}

}  // namespace
}  // namespace lumaret::testing
