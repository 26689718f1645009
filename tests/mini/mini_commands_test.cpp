// The mini-player commands on a real embedded mini layer (no player started: they work the
// same without video).
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/main_window_events.h"
#include "mini/mini_commands.h"
#include "mini/mini_state.h"
#include "mini/mini_window.h"
#include "player/player_state.h"
#include "support/gtk_test_shell.h"

namespace lumaret::mini {
namespace {

using testing::GtkTestShell;

// Each test runs on a fixture of its own. Commands go through run, their effects are read from the
// shared MiniState and from the windows' rectangles, and positions are polled because a move may
// show only after events are handled.
class MiniCommandsTest : public ::testing::Test {
 protected:
  GtkTestShell& app = *new GtkTestShell(testing::process_test_root("mini"));
  // Declared after app because its initializer uses app. The state is thus registered before SetUp
  // and before any command can look for it.
  MiniState& state = app.states().manage<MiniState>();

  void SetUp() override { app.states().manage<player::PlayerState>(); }

  template <class F>
  Outcome run(F body) {
    return app.call(body);
  }
  // Relative to the main window's client area, which the X server may place anywhere.
  Rect mini_rect() {
    const Rect main = app.window("main")->client_rect();
    Rect r = app.window("mini")->client_rect();
    return {r.x - main.x, r.y - main.y, r.width, r.height};
  }
  // Calls the handler directly, so a test decides when the resize is handled and can set busy or
  // hide the layer first.
  void main_resized() { on_main_window_event(app, app.window("main"), WindowEvent::kResized); }
  bool mini_shown() { return app.window("mini")->is_visible(); }
  // Pumps until both coordinates match. It passes at once if the layer is already there, so a
  // check that nothing moved needs a pump_for before it.
  bool mini_at(int x, int y) {
    return app.pump([&] { return mini_rect().x == x && mini_rect().y == y; });
  }
};

TEST_F(MiniCommandsTest, EnsuringTheMiniWindowLoadsItsPage) {
  // The shell leaves the mini page unloaded at start; the first playback makes sure of it.
  EXPECT_EQ(app.mini_page_loads(), 0);
  EXPECT_EQ(app.call([&] { return ensure_mini_window(app); }), std::nullopt);
  EXPECT_EQ(app.mini_page_loads(), 1);
}

TEST_F(MiniCommandsTest, ShowPlacesTheLayerInItsCornerAndHideTakesItAway) {
  // 1280 x 720 at scale 1: the mini player is 333 x 187.
  const std::uint64_t generation = state.generation;
  // Set by hand so that the check below proves the show clears it.
  state.busy = true;
  ASSERT_TRUE(run([&] { return mini_show(app, "br"); }).is_ok());
  EXPECT_EQ(mini_rect().width, 333);
  EXPECT_EQ(mini_rect().height, 187);
  // The corner keeps a margin of 24: x is 1280 - 333 - 24 = 923 and y is 720 - 187 - 24 = 509.
  EXPECT_TRUE(mini_at(1280 - 333 - 24, 720 - 187 - 24));
  EXPECT_TRUE(mini_shown());
  EXPECT_TRUE(state.visible);
  EXPECT_FALSE(state.busy);
  EXPECT_EQ(state.generation, generation + 1);

  ASSERT_TRUE(run([&] { return mini_show(app, "tl"); }).is_ok());
  // The top corners sit lower than the side margin suggests: 24 from the left but 76 from the top.
  EXPECT_TRUE(mini_at(24, 76));
  EXPECT_EQ(state.current_corner(), kTopLeft);

  ASSERT_TRUE(run([&] { return mini_hide(app); }).is_ok());
  EXPECT_FALSE(mini_shown());
  EXPECT_FALSE(state.visible);
  // Two shows and one hide each raise the generation by one.
  EXPECT_EQ(state.generation, generation + 3);
  EXPECT_EQ(state.current_corner(), kTopLeft) << "hiding keeps the corner for the next show";
}

TEST_F(MiniCommandsTest, ADragMovesTheLayerAndASnapGlidesItIntoTheThrownCorner) {
  ASSERT_TRUE(run([&] { return mini_show(app, "br"); }).is_ok());
  ASSERT_TRUE(mini_at(923, 509));
  // Without a drag start nothing moves.
  ASSERT_TRUE(run([&] { return mini_drag(app, -100, -50); }).is_ok());
  app.pump_for(0.1);
  EXPECT_TRUE(mini_at(923, 509));

  ASSERT_TRUE(run([&] { return mini_drag_start(app); }).is_ok());
  EXPECT_TRUE(state.busy);
  ASSERT_TRUE(run([&] { return mini_drag(app, -100, -50.5); }).is_ok());
  // From (923, 509) the x is 923 - 100 = 823, and the y of 509 - 50.5 = 458.5 lands on 458.
  EXPECT_TRUE(mini_at(823, 458));
  ASSERT_TRUE(run([&] { return mini_drag(app, 5000, 5000); }).is_ok());
  EXPECT_TRUE(mini_at(1280 - 333, 720 - 187)) << "held inside the client area";

  ASSERT_TRUE(run([&] { return mini_drag(app, -400, 0); }).is_ok());
  // Even counted from 923, moving 400 left gives x = 523 and a centre near 690, still right of the
  // middle at 640. The left corner therefore comes from the leftward throw of -1.0.
  Outcome corner = run([&] { return mini_snap(app, -1.0, 0); });
  ASSERT_TRUE(corner.is_ok());
  EXPECT_EQ(corner.value(), "bl");
  EXPECT_EQ(state.current_corner(), kBottomLeft);
  EXPECT_TRUE(mini_at(24, 509)) << "the glide ends exactly in the corner";
  // The command returns its corner while the glide may still be running, so busy is waited for,
  // not read once.
  EXPECT_TRUE(app.pump([&] { return !state.busy.load(); }));
  EXPECT_FALSE(state.drag) << "the snap ended the drag";
  ASSERT_TRUE(run([&] { return mini_drag(app, 300, 0); }).is_ok());
  app.pump_for(0.1);
  EXPECT_TRUE(mini_at(24, 509)) << "a drag after the snap moves nothing";
}

TEST_F(MiniCommandsTest, TheMainWindowsHandlerKeepsTheShownLayerInItsCornerUnlessItIsBusy) {
  ASSERT_TRUE(run([&] { return mini_show(app, "br"); }).is_ok());
  app.window("main")->set_size(1600, 900);
  // The resize must have taken effect before the handler is called, or the layer would be laid out
  // for the old size.
  ASSERT_TRUE(app.pump([&] { return app.window("main")->client_rect().width == 1600; }));
  main_resized();
  EXPECT_EQ(mini_rect().width, 416);
  EXPECT_TRUE(mini_at(1600 - 416 - 24, 900 - 234 - 24));

  state.busy = true;
  app.window("main")->set_size(1280, 720);
  ASSERT_TRUE(app.pump([&] { return app.window("main")->client_rect().width == 1280; }));
  main_resized();
  EXPECT_EQ(mini_rect().width, 416) << "a drag or glide owns the layer";
  // With busy cleared, being hidden is the only reason left for the layer to keep its 416 width at
  // a main width of 1280.
  state.busy = false;
  ASSERT_TRUE(run([&] { return mini_hide(app); }).is_ok());
  main_resized();
  EXPECT_EQ(mini_rect().width, 416) << "a hidden layer is left alone";
}

TEST_F(MiniCommandsTest, MissingWindowsGiveTheirSentencesAndKeepWhatWasDoneBefore) {
  app.forget_window("main");
  const std::uint64_t generation = state.generation;
  state.busy = true;
  // A show that fails still stores the corner, clears busy and raises the generation; only visible
  // stays false.
  EXPECT_EQ(run([&] { return mini_show(app, "tr"); }).error(), kMainGone);
  EXPECT_EQ(state.current_corner(), kTopRight) << "stored before the failure";
  EXPECT_FALSE(state.busy);
  EXPECT_FALSE(state.visible);
  EXPECT_EQ(state.generation, generation + 1);

  EXPECT_EQ(run([&] { return mini_drag_start(app); }).error(), kMainGone);
  EXPECT_TRUE(state.busy) << "a failed drag start leaves busy set, for the next show to clear";
  EXPECT_EQ(run([&] { return mini_snap(app, 0, 0); }).error(), kMainGone);
  EXPECT_EQ(state.current_corner(), kTopRight) << "a failed snap stores no corner";
  EXPECT_TRUE(run([&] { return mini_hide(app); }).is_ok());

  app.forget_window("mini");
  // With both windows gone the error is still the main window's.
  EXPECT_EQ(run([&] { return mini_show(app, "tr"); }).error(), kMainGone);
  EXPECT_EQ(ensure_mini_window(app), kMainGone);
  EXPECT_TRUE(run([&] { return mini_hide(app); }).is_ok()) << "nothing to hide";
}

}  // namespace
}  // namespace lumaret::mini
