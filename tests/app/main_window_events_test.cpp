/*
 * Sends events for a fake main window to on_main_window_event and checks two results: where the
 * window "mini" is put, and how many jobs reach the blocking pool. The fixture registers windows
 * and states with a fake app and keeps a pointer into the managed MiniState, so a test can change
 * corner, visibility or correction before an event. Placement is read back from the lists the fake
 * mini window fills, refits from the app's counter.
 */
#include "app/main_window_events.h"

#include <gtest/gtest.h>

#include <atomic>

#include "mini/mini_state.h"
#include "player/player_state.h"
#include "support/fake_shell_app.h"
#include "support/fake_shell_window.h"

namespace lumaret {
namespace {

// Counts the jobs queued on the blocking pool (the video refits).
class CountingApp : public testing::FakeShellApp {
 public:
  using FakeShellApp::FakeShellApp;
  // Counts before handing the job on, so the total does not depend on when the work runs.
  void spawn_blocking(std::function<void()> work) override {
    ++refits;
    FakeShellApp::spawn_blocking(std::move(work));
  }
  std::atomic<int> refits{0};
};

class MainWindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_window(main);
    app.add_window(mini);
    app.states().manage<player::PlayerState>();  // no player yet: a refit finds nothing to fit
    state = &app.states().manage<mini::MiniState>();
    state->visible = true;
  }
  void event(WindowEvent e) { on_main_window_event(app, main, e); }

  CountingApp app{std::filesystem::path(::testing::TempDir()) / "main-window-events"};
  std::shared_ptr<testing::FakeShellWindow> main =
      std::make_shared<testing::FakeShellWindow>("main", Rect{100, 50, 1480, 900});
  std::shared_ptr<testing::FakeShellWindow> mini = std::make_shared<testing::FakeShellWindow>("mini", Rect{});
  mini::MiniState* state = nullptr;
};

TEST_F(MainWindowEvents, PlacesTheMiniPlayerInItsCorner) {
  struct Case {
    Rect client;
    double scale;
    mini::Corner corner;
    std::pair<int, int> size;
    Point position;
  };
  // The sizes fit 26% of the client width at 16:9, held between 300 and 440 units before scaling;
  // margins are 24 units, or 76 from the top, times the scale. First row: 1480 * 0.26 = 384.8
  // gives 385, and x = 100 + 1480 - 385 - 24 = 1171. At scale 1.25, a width of 1000 is 800 units,
  // whose 208 is raised to 300, so 375 pixels.
  const std::vector<Case> cases = {
      {{100, 50, 1480, 900}, 1.0, mini::kBottomRight, {385, 216}, {1171, 710}},
      {{0, 0, 2220, 1350}, 1.5, mini::kBottomRight, {577, 325}, {2220 - 577 - 36, 1350 - 36 - 325}},
      {{0, 0, 1000, 700}, 1.25, mini::kBottomRight, {375, 211}, {1000 - 375 - 30, 700 - 30 - 211}},
      {{0, 0, 900, 600}, 1.0, mini::kBottomLeft, {300, 169}, {24, 600 - 24 - 169}},
      {{10, 20, 2000, 1200}, 1.0, mini::kTopRight, {440, 248}, {10 + 2000 - 440 - 24, 20 + 76}},
      {{-300, 40, 1000, 700}, 1.25, mini::kTopLeft, {375, 211}, {-300 + 30, 40 + 95}},
  };
  for (const Case& c : cases) {
    main->set_client(c.client, c.scale);
    state->corner = c.corner;
    // Entries from the previous case would break the checks for exactly one size and one position.
    mini->sizes.clear();
    mini->positions.clear();
    event(WindowEvent::kMoved);
    ASSERT_EQ(mini->sizes.size(), 1u);
    EXPECT_EQ(mini->sizes[0], c.size) << c.client.width << " at " << c.scale;
    ASSERT_EQ(mini->positions.size(), 1u);
    EXPECT_EQ(mini->positions[0].x, c.position.x) << c.client.width << " at " << c.scale;
    EXPECT_EQ(mini->positions[0].y, c.position.y) << c.client.width << " at " << c.scale;
  }
}

TEST_F(MainWindowEvents, PositionCorrectionIsTakenOff) {
  {
    // The lock ends with this block, before the event, so a handler that takes the same mutex is
    // not blocked.
    std::lock_guard lock(state->correction_mutex);
    state->correction = {3, 7};
  }
  event(WindowEvent::kResized);
  ASSERT_EQ(mini->positions.size(), 1u);
  EXPECT_EQ(mini->positions[0].x, 1171 - 3);
  EXPECT_EQ(mini->positions[0].y, 710 - 7);
}

TEST_F(MainWindowEvents, OnlyResizeAndScaleChangesRefitTheVideo) {
  event(WindowEvent::kMoved);
  EXPECT_EQ(app.refits, 0);
  event(WindowEvent::kResized);
  EXPECT_EQ(app.refits, 1);
  event(WindowEvent::kScaleChanged);
  EXPECT_EQ(app.refits, 2);
  event(WindowEvent::kOther);
  EXPECT_EQ(app.refits, 2);
  EXPECT_EQ(mini->sizes.size(), 3u);  // placed on move, resize and scale change, not on the other
}

// The resize and the scale change each queue a refit and the move queues none, which makes two
// although nothing is placed.
TEST_F(MainWindowEvents, HiddenOrBusyMiniIsLeftAloneButStillRefits) {
  state->visible = false;
  event(WindowEvent::kResized);
  state->visible = true;
  state->busy = true;
  event(WindowEvent::kMoved);
  event(WindowEvent::kScaleChanged);
  EXPECT_TRUE(mini->sizes.empty());
  EXPECT_TRUE(mini->positions.empty());
  EXPECT_EQ(app.refits, 2);
}

TEST(MainWindowEventsWithoutMini, NothingToPlaceStillRefits) {
  CountingApp app{std::filesystem::path(::testing::TempDir()) / "main-window-events-bare"};
  auto main = std::make_shared<testing::FakeShellWindow>("main", Rect{0, 0, 1480, 900});
  app.add_window(main);
  app.states().manage<player::PlayerState>();
  on_main_window_event(app, main, WindowEvent::kResized);  // no MiniState, no window "mini"
  // Made visible so that being hidden is not what stops the placement; the window is still absent.
  app.states().manage<mini::MiniState>().visible = true;
  on_main_window_event(app, main, WindowEvent::kScaleChanged);
  EXPECT_EQ(app.refits, 2);
}

}  // namespace
}  // namespace lumaret
