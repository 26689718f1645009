#include "app/main_window_events.h"

#include "mini/mini_commands.h"
#include "mini/mini_geometry.h"
#include "mini/mini_state.h"
#include "player/player_commands.h"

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

}  // namespace

void on_main_window_event(ShellApp& app, const std::shared_ptr<ShellWindow>& main, WindowEvent event) {
  if (event != WindowEvent::kMoved && event != WindowEvent::kResized && event != WindowEvent::kScaleChanged) return;
  place_mini(app, *main);
  if (event == WindowEvent::kMoved) return;
  app.spawn_blocking([&app, keep = main] { player::refit_player_surface(app); });
}

}  // namespace lumaret
