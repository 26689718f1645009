/*
 * Carries out showing, hiding, dragging and throwing the mini player, joining the placement
 * arithmetic to window access on the UI thread. MiniState ties the calls together: a drag start
 * stores the geometry and origin, drag moves read them, and a snap takes them out and hands a job
 * to a detached thread. Show, hide, drag start and snap raise the generation, which ends a glide
 * left from an earlier snap. Positions are read with the correction added and written with it
 * taken off, so the arithmetic between stays in one frame.
 */
#include "mini/mini_commands.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "diagnostics/panic.h"
#include "mini/mini_state.h"
#include "mini/mini_window.h"
#include "mini/snap_animation.h"
#include "platform/linux/signal_stack.h"
#include "player/video_surface.h"

namespace lumaret::mini {
namespace {

// Moves the mini player, if it still exists, on the UI thread without waiting.
void post_move(ShellApp& app, Point p) {
  // The window is looked up when the task runs, not when it is posted, because it may be gone by
  // then.
  app.post_to_ui([&app, p] {
    if (auto mini = app.window("mini")) set_mini_position(app, *mini, p);
  });
}

// Looks up both windows on the UI thread: the mini player must exist, and so must "main"
// unless the caller has the geometry already. Runs `then` with them there.
std::optional<std::string> with_windows(ShellApp& app, bool need_main,
                                        const std::function<std::optional<std::string>(ShellWindow&, ShellWindow*)>& then) {
  std::optional<std::string> error;
  app.run_on_ui([&] {
    auto mini = app.window("mini");
    auto main = app.window("main");
    if (!mini) {
      error = main ? kMiniMissing : kMainGone;
    } else if (need_main && !main) {
      error = kMainGone;
    } else {
      // `main` may be null here when need_main is false, so such a callback must not dereference
      // it.
      error = then(*mini, main.get());
    }
  });
  return error;
}

}  // namespace

Outcome mini_show(ShellApp& app, const std::string& code) {
  auto& state = app.state<MiniState>();
  const Corner corner = parse_corner(code);
  {
    std::lock_guard lock(state.corner_mutex);
    state.corner = corner;
  }
  // Raising the generation stops a running glide, and a stopped glide leaves busy set, so busy is
  // cleared here.
  ++state.generation;
  state.busy.exchange(false);

  auto error = with_windows(app, true, [&](ShellWindow& mini, ShellWindow* main) -> std::optional<std::string> {
    const MainGeometry g = measure_main(*main);
    mini.set_size(g.mini_width, g.mini_height);
    const Rect inner = mini.client_rect();
    const Point outer = mini.outer_position();
    {
      std::lock_guard lock(state.correction_mutex);
      // The correction is the client origin minus the outer origin, measured after the resize.
      // With the client at (110, 140) and the outer position at (100, 100) it is (10, 40), and a
      // target of (500, 300) is then requested as (490, 260).
      state.correction = {inner.x - outer.x, inner.y - outer.y};
    }
    set_mini_position(app, mini, corner_position(g, corner));
    if (!mini.video_area()) return kNoHandle;
    return std::nullopt;
  });
  if (error) return Outcome::fail(*error);

  // The surface is moved in before the window is shown; on failure the window is not shown and
  // `visible` is not set.
  if (Outcome moved = player::attach_video_surface(app, "mini"); !moved.is_ok()) return moved;
  app.run_on_ui([&app] {
    if (auto mini = app.window("mini")) mini->show(false);
  });
  state.visible.exchange(true);
  return Outcome::ok();
}

Outcome mini_hide(ShellApp& app) {
  auto& state = app.state<MiniState>();
  state.visible.exchange(false);
  ++state.generation;
  {
    std::lock_guard lock(state.drag_mutex);
    // Without a record, a drag call that arrives late moves nothing.
    state.drag.reset();
  }
  if (Outcome moved = player::attach_video_surface(app, std::nullopt); !moved.is_ok()) return moved;
  app.run_on_ui([&app] {
    if (auto mini = app.window("mini")) mini->hide();
  });
  return Outcome::ok();
}

Outcome mini_drag_start(ShellApp& app) {
  auto& state = app.state<MiniState>();
  state.busy.exchange(true);
  // Raised before the origin is read, so that a running glide stops at its next step instead of
  // competing with the drag.
  ++state.generation;
  DragRecord record;
  auto error = with_windows(app, true, [&](ShellWindow& mini, ShellWindow* main) -> std::optional<std::string> {
    record.geometry = measure_main(*main);
    record.origin = mini_outer_position(app, mini);
    return std::nullopt;
  });
  if (error) return Outcome::fail(*error);
  std::lock_guard lock(state.drag_mutex);
  state.drag = record;
  return Outcome::ok();
}

// dx and dy are totals since the drag began, not steps since the last call: 10 and then 25 end 25
// logical pixels from the origin, not 35. With no drag recorded the call does nothing and
// succeeds.
Outcome mini_drag(ShellApp& app, double dx, double dy) {
  auto& state = app.state<MiniState>();
  std::optional<DragRecord> record;
  {
    std::lock_guard lock(state.drag_mutex);
    record = state.drag;
  }
  if (record) post_move(app, drag_position(record->geometry, record->origin, dx, dy));
  return Outcome::ok();
}

Outcome mini_snap(ShellApp& app, double vx, double vy) {
  auto& state = app.state<MiniState>();
  std::optional<DragRecord> record;
  {
    std::lock_guard lock(state.drag_mutex);
    // Taking the record out ends the drag, so later drag calls cannot pull the window away from
    // the glide.
    record = std::exchange(state.drag, std::nullopt);
  }
  MainGeometry g;
  Point start;
  // The main window is needed only when no drag was recorded; otherwise the geometry from the
  // drag's start is used.
  auto error = with_windows(app, !record, [&](ShellWindow& mini, ShellWindow* main) -> std::optional<std::string> {
    g = record ? record->geometry : measure_main(*main);
    start = mini_outer_position(app, mini);
    return std::nullopt;
  });
  if (error) return Outcome::fail(*error);

  const Corner corner = choose_corner(g, start, vx, vy);
  {
    std::lock_guard lock(state.corner_mutex);
    state.corner = corner;
  }
  // The job keeps the raised value as its own. Any later command that raises the generation makes
  // the two differ and so cancels this glide.
  const SnapJob job{++state.generation, start, corner_position(g, corner)};
  try {
    // The job is copied because this call returns while the glide runs; app and state are held by
    // reference and must outlive the thread.
    std::thread([&app, &state, job] {
      platform::ensure_signal_stack();
      const auto begun = std::chrono::steady_clock::now();
      // An exception that left the thread's function would end the whole process.
      try {
        snap_animation(
            state, job, [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(); },
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(8)); }, [&](Point p) { post_move(app, p); });
      } catch (...) {
        diagnostics::report_escaped_exception(std::current_exception());
      }
    }).detach();
  } catch (const std::system_error& e) {
    return Outcome::fail(std::string("failed to spawn thread: ") + e.code().message());
  }
  return Outcome::ok(corner_code(corner));
}

void set_mini_position(ShellApp& app, ShellWindow& mini, Point p) {
  Point correction;
  if (auto* state = app.states().try_get<MiniState>()) {
    std::lock_guard lock(state->correction_mutex);
    correction = state->correction;
  }
  const auto held = [](long long v) { return round_physical(static_cast<double>(v)); };
  // The subtraction is done in 64 bits and then held to 32, so extreme coordinates stop at the
  // edge rather than overflow.
  mini.set_position({held(static_cast<long long>(p.x) - correction.x), held(static_cast<long long>(p.y) - correction.y)});
}

}  // namespace lumaret::mini
