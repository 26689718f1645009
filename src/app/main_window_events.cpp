#include "app/main_window_events.h"

#include "mini/mini_commands.h"
#include "mini/mini_geometry.h"
#include "mini/mini_state.h"
#include "player/player_commands.h"
#include "player/player_state.h"
#include "system/system_commands.h"

namespace lumaret {
namespace {

void place_mini(ShellApp& app, ShellWindow& main) {
  auto* state = app.states().try_get<mini::MiniState>();
  if (!state || !state->visible.load() || state->busy.load()) return;
  auto window = app.window("mini");
  if (!window) return;
  const mini::MainGeometry g = mini::window_geometry(main.scale_factor(), main.client_rect());
  const mini::Corner corner = state->current_corner();
  window->set_size(g.mini_width, g.mini_height);
  mini::set_mini_position(app, *window, mini::corner_position(g, corner));
}

// The page that started the playback is gone, and the one that replaces it knows of none: the
// file stops and the video leaves the screen (the mini player and any sub-rectangle with it), so
// nothing plays on beneath a page that shows no player. On a worker: player_init, which may be
// running, waits for the UI thread while it holds the binding lock.
void stop_playback_of_gone_page(ShellApp& app) {
  if (!app.state<player::PlayerState>().handle()) return;
  mini::mini_hide(app);
  player::player_command(app, {"stop"});
  player::player_rect(app, "main", std::nullopt);
  player::player_show(app, "main", false);
  system::keep_awake(false);
}

}  // namespace

void on_main_window_event(ShellApp& app, const std::shared_ptr<ShellWindow>& main, WindowEvent event) {
  if (event == WindowEvent::kPageReplaced) {
    app.spawn([&app] { stop_playback_of_gone_page(app); });
    return;
  }
  if (event != WindowEvent::kMoved && event != WindowEvent::kResized && event != WindowEvent::kScaleChanged) return;
  place_mini(app, *main);
  if (event == WindowEvent::kMoved) return;
  app.spawn_blocking([&app, keep = main] { player::refit_player_surface(app); });
}

}  // namespace lumaret
