// Start-up failures, reached through the stand-in libmpv placed where the search looks first.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "player/video_surface.h"
#include "player_fixture.h"

namespace lumaret::testing {
namespace {

namespace fs = std::filesystem;

// Both are stubs of libmpv; the second lacks mpv_request_log_messages, which makes loading it fail
// on that symbol.
const fs::path kFull = fs::path(STUB_MPV_DIR) / "stub-full" / "libmpv.so.2";
const fs::path kNoLog = fs::path(STUB_MPV_DIR) / "stub-nolog" / "libmpv.so.2";

// Returns what the stub recorded since the last call and clears it. RTLD_NOLOAD finds the library
// only if it is already loaded, so asking never loads it. The dlclose gives back the reference
// dlopen took; without it the check that a failed start unloads the library could not hold. The
// text is copied before the clear.
std::string journal() {
  void* handle = dlopen(kFull.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return "(not loaded)";
  std::string text = reinterpret_cast<const char* (*)()>(dlsym(handle, "stub_mpv_journal"))();
  reinterpret_cast<void (*)()>(dlsym(handle, "stub_mpv_clear"))();
  dlclose(handle);
  return text;
}

class PlayerStartTest : public ::testing::Test {
 protected:
  GtkTestShell& app = make_shell({.page_html = "", .with_mini = false});
  fs::path library = app.folders().resource / "lib" / "libmpv.so.2";

  // Points the library path at another stub. The old link has to go first, because create_symlink
  // fails on an existing path; remove deletes the link, not the stub behind it.
  void use(const fs::path& stub) {
    fs::create_directories(library.parent_path());
    fs::remove(library);
    fs::create_symlink(stub, library);
  }
  // The variable is set just for this one start, so a failure asked of the stub does not carry
  // over into the next attempt.
  Outcome start_with(const char* variable, const char* value) {
    if (variable) ::setenv(variable, value, 1);
    Outcome out = init(app);
    if (variable) ::unsetenv(variable);
    return out;
  }
  std::string not_started() { return error_of(app.call([&] { return player::player_get(app, "pause"); })); }
};

TEST_F(PlayerStartTest, EachFailureLeavesNoPlayerAndALaterStartSucceeds) {
  use(kNoLog);
  EXPECT_EQ(error_of(init(app)), "libmpv is missing mpv_request_log_messages: GetProcAddress failed");
  EXPECT_EQ(not_started(), "The player has not started.");
  EXPECT_FALSE(app.state<player::PlayerState>().surface) << "the surface is made after the library loaded";

  use(kFull);
  EXPECT_EQ(error_of(start_with("STUB_MPV_CREATE_FAILS", "1")), "libmpv could not create a player.");
  // The stub was loaded for this attempt, so finding no library now means the failed start
  // released it.
  EXPECT_EQ(journal(), "(not loaded)") << "the library is unloaded again";

  EXPECT_EQ(error_of(start_with("STUB_MPV_REFUSE", "keep-open")), "keep-open: stub error -7");
  EXPECT_EQ(not_started(), "The player has not started.");
  // This copy is kept until the next attempt has been compared with it, so a new surface cannot
  // turn up at the old one's address and look the same.
  auto first_surface = app.state<player::PlayerState>().surface;
  ASSERT_TRUE(first_surface) << "a start that got past the surface keeps it";

  EXPECT_EQ(error_of(start_with("STUB_MPV_INIT_FAILS", "1")), "initialize: stub error -18");
  EXPECT_EQ(not_started(), "The player has not started.");
  EXPECT_NE(app.state<player::PlayerState>().surface, first_surface) << "each attempt builds a new surface";
  first_surface.reset();

  // The successful start: the fixed options in order, the page's last, then logs, the render
  // context before initialize, and the observed properties.
  player::InitOptions options;
  options.hdr = false;
  options.extra = {{"hwdec", "no"}, {"input-ipc-server", "/tmp/control"}, {"unknown-to-libmpv", "x"}};
  journal();  // the failed starts' lines: their players ended, but the library stays loaded
  ASSERT_TRUE(init(app, options).is_ok());
  const std::string lines = journal();
  std::vector<std::string> order;
  // Splits the journal into lines, one per recorded call, so that positions in the vector give the
  // order of the calls.
  for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
    order.push_back(lines.substr(at, end - at));
  }
  const std::vector<std::string> expected_start = {
      "create", "option vo=libmpv", "option hwdec=auto-safe", "option keep-open=yes", "option idle=yes"};
  ASSERT_GE(order.size(), expected_start.size());
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5), expected_start);
  // Gives the position of a line, or order.size() when it is absent; comparisons with the size
  // below therefore check that a line is missing.
  const auto find = [&](const std::string& line) {
    return std::find(order.begin(), order.end(), line) - order.begin();
  };
  EXPECT_LT(find("option background-color=#000000"), find("option user-agent=Lumaret"));
  EXPECT_EQ(find("option target-colorspace-hint=yes"), static_cast<long>(order.size())) << "hdr false leaves it out";
  // The page's hwdec=no comes after the fixed hwdec=auto-safe, and libmpv keeps the later setting.
  EXPECT_LT(find("option user-agent=Lumaret"), find("option hwdec=no"));
  EXPECT_LT(find("option hwdec=no"), find("option unknown-to-libmpv=x"));
  // This extra is dropped before it reaches libmpv, while the unknown name beside it is passed on
  // for libmpv to judge.
  EXPECT_EQ(find("option input-ipc-server=/tmp/control"), static_cast<long>(order.size()));
  EXPECT_LT(find("option unknown-to-libmpv=x"), find("logs warn"));
  EXPECT_LT(find("logs warn"), find("render-create"));
  EXPECT_LT(find("render-create"), find("initialize"));
  EXPECT_LT(find("initialize"), find("observe 1 time-pos 6"));
  EXPECT_LT(find("observe 1 time-pos 6"), find("observe 18 seeking 6"));
  EXPECT_EQ(find("terminate"), static_cast<long>(order.size()));

  // The stub answers with a map node, which must arrive as a JSON object with its value types
  // kept.
  EXPECT_EQ(app.call([&] { return player::player_get(app, "stub-map"); }).value(), Json::parse(R"({"a":"x","b":2})"));
  // Empties the journal, so that the check below sees the second start alone.
  journal();
  EXPECT_TRUE(init(app).is_ok());
  EXPECT_EQ(journal(), "") << "a second start sets nothing";
}

TEST_F(PlayerStartTest, AFailedInitializeFreesTheRenderContextBeforeThePlayer) {
  use(kFull);
  EXPECT_EQ(error_of(start_with("STUB_MPV_INIT_FAILS", "1")), "initialize: stub error -18");
  const std::string lines = journal();  // the library outlives the player it made
  const auto freed = lines.find("render-free"), terminated = lines.find("terminate");
  ASSERT_NE(freed, std::string::npos) << lines;
  // The order must be initialize, render-free, terminate: libmpv requires the render context to be
  // freed before its player is destroyed.
  EXPECT_LT(lines.find("initialize"), freed);
  EXPECT_LT(freed, terminated);
}

}  // namespace
}  // namespace lumaret::testing
