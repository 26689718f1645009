/*
 * Steps the glide by elapsed time, not by step count, with clock, pause and move passed in so it
 * can run without real time or a window.
 */
#include "mini/snap_animation.h"

namespace lumaret::mini {

void snap_animation(MiniState& state, const SnapJob& job, const std::function<double()>& elapsed_seconds,
                    const std::function<void()>& pause, const std::function<void(Point)>& move) {
  for (int step = 1; step <= 32; ++step) {
    if (state.generation.load() != job.generation) return;
    const double seconds = elapsed_seconds();
    move(glide_position(job.start, job.target, seconds));
    // Leaves before pausing, so the exact final move follows at once.
    if (step == 32 || seconds >= 0.26) break;
    pause();
  }
  move(job.target);
  if (state.generation.load() == job.generation) state.busy.exchange(false);
}

}  // namespace lumaret::mini
