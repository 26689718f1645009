/*
 * Runs setup against a fake app in a temporary folder and checks the log folder and the main
 * window's listener. The listener appears only once drain_ui has run the posted messages, so each
 * test drains before expecting it.
 */
#include "app/setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "downloads/downloads.h"
#include "mini/mini_state.h"
#include "support/fake_shell_app.h"
#include "support/fake_shell_window.h"

namespace lumaret {
namespace {

namespace fs = std::filesystem;

struct SetupFixture {
  // The process id keeps test processes running at the same time out of each other's folders.
  explicit SetupFixture(const std::string& name)
      : root(fs::path(::testing::TempDir()) / (name + std::to_string(getpid()))),
        app(std::make_shared<testing::FakeShellApp>(root)) {
    app->states().manage<mini::MiniState>();
    app->states().manage<downloads::Downloads>();
    app->add_window(main);
  }
  fs::path root;
  std::shared_ptr<testing::FakeShellApp> app;
  std::shared_ptr<testing::FakeShellWindow> main =
      std::make_shared<testing::FakeShellWindow>("main", Rect{0, 0, 1480, 900});
};

TEST(Setup, MakesTheLogFolderAndAttachesTheListenerOnTheNextTurn) {
  SetupFixture f("setup-log");
  // Removed first, since a folder that already existed would let the check below pass without
  // setup making it.
  fs::remove_all(*f.app->folders().log);
  setup(f.app);
  EXPECT_TRUE(fs::is_directory(*f.app->folders().log));
  EXPECT_FALSE(f.main->listener) << "attached by a posted message, not during setup";
  f.app->drain_ui();
  EXPECT_TRUE(f.main->listener);
}

TEST(Setup, AnOccupiedLogFolderStillLoadsAndAttaches) {
  SetupFixture f("setup-occupied");
  fs::remove_all(*f.app->folders().log);
  // The stream creates the file but not its parent folders.
  fs::create_directories(f.app->folders().log->parent_path());
  std::ofstream(*f.app->folders().log) << "a file where the folder should be";
  setup(f.app);
  EXPECT_TRUE(fs::is_regular_file(*f.app->folders().log));
  f.app->drain_ui();
  EXPECT_TRUE(f.main->listener);
}

}  // namespace
}  // namespace lumaret
