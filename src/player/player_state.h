#pragma once
// Managed state of the player: the libmpv binding and the video surface, each behind its own
// mutex. Only player_init holds both, taking the binding's first.
#include <memory>
#include <mutex>

namespace lumaret::mpv {
class MpvApi;
}

namespace lumaret::player {

struct VideoSurface;

struct PlayerState {
  std::mutex binding_mutex;
  std::shared_ptr<mpv::MpvApi> binding;  // stored once libmpv has started; never cleared

  std::mutex surface_mutex;
  std::shared_ptr<VideoSurface> surface;  // replaced only by a later start after a failed one

  // A copy of the binding taken under its lock, or null before the player has started.
  std::shared_ptr<mpv::MpvApi> handle() {
    std::lock_guard lock(binding_mutex);
    return binding;
  }

  // Layout work that begins while player_init runs waits for it, then sees its surface. Never
  // on the UI thread: player_init waits for that thread while it holds the lock.
  void wait_for_start() { std::lock_guard lock(binding_mutex); }
};

}  // namespace lumaret::player
