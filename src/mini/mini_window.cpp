/*
 * Looks up the mini window and reads geometry for the commands, which place it through the same
 * correction.
 */
#include "mini/mini_window.h"

#include "mini/mini_state.h"

namespace lumaret::mini {

std::optional<std::string> ensure_mini_window(ShellApp& app) {
  std::optional<std::string> error;
  app.run_on_ui([&] {
    if (auto mini = app.window("mini")) return mini->load_page();
    // With no mini window, the main window's presence decides which failure is reported.
    error = app.window("main") ? kMiniMissing : kMainGone;
  });
  return error;
}

MainGeometry measure_main(const ShellWindow& main) { return window_geometry(main.scale_factor(), main.client_rect()); }

// The inverse of set_mini_position: an outer position of (100, 100) with correction (10, 40) reads
// as (110, 140).
Point mini_outer_position(ShellApp& app, const ShellWindow& mini) {
  const Point outer = mini.outer_position();
  Point correction;
  if (auto* state = app.states().try_get<MiniState>()) {
    std::lock_guard lock(state->correction_mutex);
    correction = state->correction;
  }
  return {round_physical(static_cast<double>(std::int64_t{outer.x} + correction.x)),
          round_physical(static_cast<double>(std::int64_t{outer.y} + correction.y))};
}

}  // namespace lumaret::mini
