/*
 * Serves player requests from the shared PlayerState. Reading, setting and commands go through the
 * libmpv handle and fail while there is none; the last two pass the guard first. Placing and
 * showing the video wait for the start, then change the surface under surface_mutex, and succeed
 * without effect when there is no surface.
 */
#include "player/player_commands.h"

#include "mini/mini_geometry.h"
#include "mpv/mpv_api.h"
#include "player/mpv_forms.h"
#include "player/mpv_guard.h"
#include "player/player_state.h"
#include "player/video_layer.h"

namespace lumaret::player {
namespace {

constexpr const char* kNotStarted = "The player has not started.";
constexpr const char* kNoShaders =
    "Upscaling shaders need hardware OpenGL: on this display the video is drawn in software.";

// A shader added to the list while libmpv's software renderer draws the video, which runs none.
bool shader_without_opengl(PlayerState& state, const std::vector<std::string>& args) {
  if (args.size() < 3 || args[0] != "change-list" || args[1] != "glsl-shaders") return false;
  // Taking shaders away is let through even in software, so the list can still be emptied.
  if (args[2] == "clr" || args[2] == "remove") return false;
  // The lock ends with this function, so it is not held while the command runs.
  std::lock_guard lock(state.surface_mutex);
  return state.surface && state.surface->layer->draws_in_software();
}

// A string goes without JSON quotes, so that the guard compares the bare word. The replace handler
// keeps dump from throwing on invalid UTF-8 inside other values.
std::string value_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Outcome player_get(ShellApp& app, const std::string& name) {
  auto api = app.state<PlayerState>().handle();
  if (!api) return Outcome::fail(kNotStarted);
  return api->get_property(name);
}

Outcome player_set(ShellApp& app, const std::string& name, const Json& value) {
  auto api = app.state<PlayerState>().handle();
  if (!api) return Outcome::fail(kNotStarted);
  // The guard judges the text form; the binding gets the JSON value itself.
  if (auto refused = refused_setting(name, value_text(value))) return Outcome::fail(*refused);
  return api->set_property(name, value);
}

Outcome player_command(ShellApp& app, const std::vector<std::string>& args) {
  auto api = app.state<PlayerState>().handle();
  if (!api) return Outcome::fail(kNotStarted);
  if (auto refused = refused_command(args)) return Outcome::fail(*refused);
  if (shader_without_opengl(app.state<PlayerState>(), args)) return Outcome::fail(kNoShaders);
  // The translation keeps the first word, so a failure names it as the page sent it.
  return api->run_command(command_for_library(args, api->loadfile_takes_index()));
}

Outcome player_rect(ShellApp& app, const std::string&, const std::optional<VideoRect>& rect) {
  auto& state = app.state<PlayerState>();
  // Waiting before taking the lock leaves surface_mutex free in the meantime.
  state.wait_for_start();
  std::lock_guard lock(state.surface_mutex);
  if (!state.surface) return Outcome::ok();
  if (rect) {
    state.surface->sub_rect = Rect{mini::round_physical(rect->x), mini::round_physical(rect->y),
                                   mini::round_physical(rect->width), mini::round_physical(rect->height)};
  } else {
    state.surface->sub_rect.reset();
  }
  state.surface->refit();
  state.surface->layer->request_frame();
  return Outcome::ok();
}

Outcome player_show(ShellApp& app, const std::string&, bool visible) {
  auto& state = app.state<PlayerState>();
  state.wait_for_start();
  std::lock_guard lock(state.surface_mutex);
  if (!state.surface) return Outcome::ok();
  state.surface->refit();
  state.surface->visible = visible;
  state.surface->layer->request_frame();
  // The window is looked up when the task runs, and a missing one is skipped. visible is captured
  // by value, since this call may have returned by then.
  app.post_to_ui([&app, visible] {
    if (auto main = app.window("main")) main->show_video_beneath(visible);
  });
  return Outcome::ok();
}

}  // namespace lumaret::player
