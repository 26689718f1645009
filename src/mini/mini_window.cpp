#include "mini/mini_window.h"

#include "mini/mini_commands.h"
#include "mini/mini_state.h"

namespace lumaret::mini {

std::optional<std::string> ensure_mini_window(ShellApp& app) {
  std::optional<std::string> error;
  app.run_on_ui([&] {
    if (app.window("mini")) return;
    error = app.window("main") ? kMiniMissing : kMainGone;
  });
  return error;
}

MainGeometry measure_main(const ShellWindow& main) {
  // The mini layer is placed relative to the main window's client area, so that is the origin.
  const Rect client = main.client_rect();
  return window_geometry(main.scale_factor(), {0, 0, client.width, client.height});
}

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

void keep_in_corner(ShellApp& app) {
  auto* state = app.states().try_get<MiniState>();
  if (!state || !state->visible.load() || state->busy.load()) return;
  auto main = app.window("main");
  auto mini = app.window("mini");
  if (!main || !mini) return;
  const MainGeometry g = measure_main(*main);
  const Corner corner = state->current_corner();
  mini->set_size(g.mini_width, g.mini_height);
  set_mini_position(app, *mini, corner_position(g, corner));
}

}  // namespace lumaret::mini
