#pragma once
// The glide of a thrown mini player into its corner, on a thread of its own.
#include <cstdint>
#include <functional>

#include "mini/mini_state.h"

namespace lumaret::mini {

struct SnapJob {
  std::uint64_t generation;  // MiniState's generation after this snap's increment
  Point start;
  Point target;
};

// At most 32 timed moves 8 ms apart, then one exact move onto the target. A change of the
// generation stops it before its next step, without the final move and leaving busy set;
// otherwise busy is cleared at the end if the generation is still this job's.
void snap_animation(MiniState& state, const SnapJob& job, const std::function<double()>& elapsed_seconds,
                    const std::function<void()>& pause, const std::function<void(Point)>& move);

}  // namespace lumaret::mini
