#include "mini/mini_commands.h"

#include "app/not_built.h"
#include "mini/mini_state.h"

namespace lumaret::mini {

Outcome mini_show(ShellApp&, const std::string&) { return not_built("mini_show"); }
Outcome mini_hide(ShellApp&) { return not_built("mini_hide"); }
Outcome mini_drag_start(ShellApp&) { return not_built("mini_drag_start"); }
Outcome mini_drag(ShellApp&, double, double) { return not_built("mini_drag"); }
Outcome mini_snap(ShellApp&, double, double) { return not_built("mini_snap"); }

void set_mini_position(ShellApp& app, ShellWindow& mini, Point p) {
  Point correction;
  if (auto* state = app.states().try_get<MiniState>()) {
    std::lock_guard lock(state->correction_mutex);
    correction = state->correction;
  }
  const auto held = [](long long v) { return round_physical(static_cast<double>(v)); };
  mini.set_position({held(static_cast<long long>(p.x) - correction.x), held(static_cast<long long>(p.y) - correction.y)});
}

}  // namespace lumaret::mini
