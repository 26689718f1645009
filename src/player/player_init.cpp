// player_init: loads libmpv, builds the video surface on the calling window, starts the player
// with its fixed options and the page's, and starts the event thread.
#include <clocale>
#include <filesystem>
#include <system_error>

#include "diagnostics/crash_filter.h"
#include "mini/mini_window.h"
#include "mpv/mpv_api.h"
#include "player/event_thread.h"
#include "player/mpv_forms.h"
#include "player/mpv_guard.h"
#include "player/option_set.h"
#include "player/player_commands.h"
#include "player/player_state.h"
#include "player/video_layer.h"

namespace lumaret::player {
namespace {

// The properties whose changes the page hears about, with their reply ids.
constexpr const char* kObserved[] = {
    "time-pos",  "duration",    "pause",       "paused-for-cache", "cache-buffering-state", "demuxer-cache-time",
    "eof-reached", "idle-active", "track-list", "volume",          "mute",                  "speed",
    "sub-delay", "audio-delay", "video-params", "hwdec-current",   "chapter-list",          "seeking",
};

// A row's first name that the loaded libmpv does not know is tried under its next name.
Outcome set_row(const mpv::MpvApi& api, const OptionRow& row) {
  Outcome out = Outcome::ok();
  for (const auto& name : row.names) {
    out = api.set_option(name, row.value);
    if (out.is_ok() || out.error() != name + ": " + api.error_text(MPV_ERROR_OPTION_NOT_FOUND)) return out;
  }
  return out;
}

void set_shader_cache(ShellApp& app, const mpv::MpvApi& api) {
  if (!app.folders().cache) return;
  const std::filesystem::path folder = *app.folders().cache / "shader-cache";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!ec) api.set_option("gpu-shader-cache-dir", folder.string());
}

// Everything between loading libmpv and storing the binding; the binding lock is held.
Outcome start_player(ShellApp& app, const std::string& window, const InitOptions& options, PlayerState& state) {
  // libmpv refuses to make a player unless numbers are read with a decimal point, and GTK
  // took the user's locale, which may use a comma.
  app.run_on_ui([] { std::setlocale(LC_NUMERIC, "C"); });

  auto loaded = mpv::load_libmpv(mpv::libmpv_candidates(mpv::libmpv_folders(app.folders())));
  if (auto* error = std::get_if<std::string>(&loaded)) return Outcome::fail(*error);
  std::shared_ptr<mpv::MpvApi> api = std::get<std::shared_ptr<mpv::MpvApi>>(std::move(loaded));
  // libmpv may have put signal handlers of its own in place; ours go back in front, chaining.
  diagnostics::install_crash_filter();

  std::variant<std::shared_ptr<VideoLayer>, std::string> made;
  HostReady ready;
  app.run_on_ui([&] {
    made = VideoLayer::create(app, window);
    if (auto* layer = std::get_if<std::shared_ptr<VideoLayer>>(&made)) ready = (*layer)->prepare_host(window);
  });
  if (auto* error = std::get_if<std::string>(&made)) return Outcome::fail(*error);
  if (!ready.error.empty()) return Outcome::fail(ready.error);
  std::shared_ptr<VideoLayer> layer = std::get<std::shared_ptr<VideoLayer>>(std::move(made));

  auto surface = std::make_shared<VideoSurface>();
  surface->layer = layer;
  surface->hosts = {window};
  surface->host = surface->main = window;
  surface->client[window] = ready.client;
  surface->applied = ready.client;
  std::shared_ptr<VideoSurface> replaced;
  {
    std::lock_guard lock(state.surface_mutex);
    replaced = std::exchange(state.surface, surface);
  }
  replaced.reset();

  for (const OptionRow& row : fixed_options(options.hwdec.value_or("auto-safe"))) {
    if (Outcome out = set_row(*api, row); !out.is_ok()) return out;
  }
  set_shader_cache(app, *api);
  if (options.hdr) api->set_option("target-colorspace-hint", "yes");
  for (const auto& [name, value] : options.extra) {
    if (!refused_setting(name, value)) api->set_option(name, value);
  }
  api->request_logs();

  // The render context must exist before libmpv starts, or its first video output fails.
  std::string error;
  app.run_on_ui([&] { error = layer->attach_renderer(api); });
  if (!error.empty()) return Outcome::fail(error);
  auto give_up = [&](Outcome out) {
    app.run_on_ui([&] { layer->detach_renderer(); });
    return out;
  };
  if (Outcome out = api->initialize(); !out.is_ok()) return give_up(std::move(out));

  std::uint64_t id = 0;
  for (const char* name : kObserved) api->observe(++id, name);
  if (Outcome commands = api->get_property("command-list"); commands.is_ok()) {
    api->set_loadfile_takes_index(loadfile_takes_index(commands.value()));
  }
  if (auto failed = spawn_event_thread(app, api)) return give_up(Outcome::fail(*failed));
  state.binding = std::move(api);
  return Outcome::ok();
}

}  // namespace

Outcome player_init(ShellApp& app, const std::string& window, const InitOptions& options) {
  auto& state = app.state<PlayerState>();
  {
    std::lock_guard lock(state.binding_mutex);
    if (!state.binding) {
      if (Outcome out = start_player(app, window, options, state); !out.is_ok()) return out;
    }
  }
  mini::ensure_mini_window(app);
  // The page names the upscaling tier in effect by it: libmpv's software renderer runs none.
  bool software = false;
  {
    std::lock_guard lock(state.surface_mutex);
    software = state.surface && state.surface->layer->draws_in_software();
  }
  return Outcome::ok(Json{{"software", software}});
}

}  // namespace lumaret::player
