/*
 * Places the video within its host window and picks its render size, leaving the drawing to
 * VideoLayer. Both entry points wait out a running player_init, then change the shared model under
 * the surface lock, run the layout rule and request a frame, which the layer draws later from that
 * model.
 */
#include "player/video_surface.h"

#include <algorithm>

#include "player/player_commands.h"
#include "player/player_state.h"
#include "player/video_layer.h"

namespace lumaret::player {

Size client_size(int width, int height) { return {std::max(width, 16), std::max(height, 16)}; }

// A move alone updates offset yet returns false. A 10x200 sub-rectangle at (5, 8) gives offset (5,
// 8) and applied 16x200.
bool VideoSurface::refit() {
  Rect r;
  if (sub_rect) {
    r = *sub_rect;
  } else {
    auto it = client.find(host);
    const Size whole = it == client.end() ? Size{} : it->second;
    r = {0, 0, whole.width, whole.height};
  }
  offset = {r.x, r.y};
  const Size size = client_size(r.width, r.height);
  if (size == applied) return false;
  applied = size;
  return true;
}

void refit_player_surface(ShellApp& app) {
  auto& state = app.state<PlayerState>();
  state.wait_for_start();
  std::lock_guard lock(state.surface_mutex);
  if (!state.surface) return;
  // The result is ignored because a rectangle that only moved still needs a redraw.
  state.surface->refit();
  state.surface->layer->request_frame();
}

Outcome attach_video_surface(ShellApp& app, const std::optional<std::string>& label) {
  auto& state = app.state<PlayerState>();
  state.wait_for_start();
  std::shared_ptr<VideoLayer> layer;
  std::string destination;
  bool known = false;
  {
    std::lock_guard lock(state.surface_mutex);
    if (!state.surface) return Outcome::ok();
    destination = label.value_or(state.surface->main);
    if (destination == state.surface->host) return Outcome::ok();
    layer = state.surface->layer;
    known = std::ranges::find(state.surface->hosts, destination) != state.surface->hosts.end();
  }
  // A window that never showed the video needs its video layer made ready first, on the UI
  // thread and with no lock held.
  HostReady ready;
  if (!known) {
    app.run_on_ui([&] { ready = layer->prepare_host(destination); });
    if (!ready.error.empty()) return Outcome::fail(ready.error);
  }
  std::lock_guard lock(state.surface_mutex);
  VideoSurface* surface = state.surface.get();
  // The lock was released in between, so the surface may have been replaced or already moved here.
  if (!surface || surface->layer != layer || surface->host == destination) return Outcome::ok();
  if (std::ranges::find(surface->hosts, destination) == surface->hosts.end()) {
    surface->hosts.push_back(destination);
    // Keeps a size the UI thread recorded after prepare_host, which is newer than ready.client.
    surface->client.try_emplace(destination, ready.client);
  }
  surface->host = destination;
  // The rectangle was relative to the old host, so the video now fills the new one.
  surface->sub_rect.reset();
  surface->refit();
  layer->request_frame();
  return Outcome::ok();
}

}  // namespace lumaret::player
