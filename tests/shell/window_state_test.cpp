/*
 * Checks how window positions and sizes are saved to a JSON file and read back. Each test writes
 * its own file, either through write_window_states or as raw text, and looks at the result both as
 * text and through read_window_states. The mini window is left out in both directions, and a file
 * that cannot be used gives an empty set and not an error.
 */
#include "shell/plugins/window_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/json.h"

namespace lumaret::shell {
namespace {

namespace fs = std::filesystem;

fs::path temp_file(const std::string& name) {
  // The folder is shared by the tests of one process, so each test needs a file name of its own.
  fs::path dir = fs::path(::testing::TempDir()) / ("window-state-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir / name;
}

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WindowStateFile, RoundTripsAndNeverWritesMini) {
  const fs::path file = temp_file("roundtrip.json");
  WindowStates states;
  // Filled by position: width, height, x, y, prev_x, prev_y, then maximized, visible, decorated
  // and fullscreen.
  states["main"] = WindowState{1200, 700, -40, 30, -40, 30, true, true, false, false};
  states["mini"] = WindowState{385, 216, 1, 2, 1, 2, false, false, false, false};
  ASSERT_TRUE(write_window_states(file, states));
  // The raw file is examined because reading drops mini as well, so the count after reading could
  // not show that it was never written.
  const Json written = Json::parse(read(file));
  EXPECT_FALSE(written.contains("mini"));
  EXPECT_EQ(written["main"]["x"], -40);
  EXPECT_EQ(written["main"]["maximized"], true);

  const WindowStates back = read_window_states(file);
  ASSERT_EQ(back.size(), 1u);
  const WindowState& m = back.at("main");
  EXPECT_EQ(m.width, 1200u);
  EXPECT_EQ(m.height, 700u);
  EXPECT_EQ(m.x, -40);
  EXPECT_EQ(m.prev_y, 30);
  EXPECT_TRUE(m.maximized);
  EXPECT_FALSE(m.decorated);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(WindowStateFile, KeepsTheFieldOrder) {
  const fs::path file = temp_file("order.json");
  ASSERT_TRUE(write_window_states(file, {{"main", WindowState{}}}));
  const std::string text = read(file);
  size_t last = 0;
  // x and y are searched with their quotes, since a bare x would already match inside prev_x or
  // maximized.
  for (const char* key : {"width", "height", "\"x\"", "\"y\"", "prev_x", "prev_y", "maximized", "visible",
                          "decorated", "fullscreen"}) {
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    // Starting from 0 works for the first key too, because the opening brace comes before it.
    EXPECT_GT(at, last) << key;
    last = at;
  }
}

TEST(WindowStateFile, ReadingSkipsWhatItCannotUse) {
  const fs::path file = temp_file("mixed.json");
  std::ofstream(file) << R"({
    "main": {"width": 1000, "height": 600, "x": 5, "y": 6, "prev_x": 5, "prev_y": 6,
             "maximized": false, "visible": true, "decorated": false, "fullscreen": false},
    "mini": {"width": 300, "height": 169, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
             "maximized": false, "visible": true, "decorated": false, "fullscreen": false},
    "broken": {"width": -3, "height": 600},
    "text": "nope"
  })";
  const WindowStates states = read_window_states(file);
  // Of the four entries one is left: mini goes by its name, broken has a negative width, and text
  // is no object.
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states.at("main").width, 1000u);

  for (const char* garbage : {"", "null", "[1,2]", "{\"main\": ", "\xff\xfe"}) {
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read.
    std::ofstream(file, std::ios::trunc) << garbage;
    EXPECT_TRUE(read_window_states(file).empty()) << garbage;
  }
  EXPECT_TRUE(read_window_states(temp_file("absent.json")).empty());
}

}  // namespace
}  // namespace lumaret::shell
