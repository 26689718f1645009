#include "app/run.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "app/dispatcher.h"
#include "app/setup.h"
#include "base/app_config.h"
#include "base/fatal.h"
#include "downloads/at_exit.h"
#include "downloads/downloads.h"
#include "mini/mini_state.h"
#include "platform/linux/process_image.h"
#include "player/player_state.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/updater/update_manifest.h"
#include "shell/plugins/updater/update_package.h"
#include "shell/plugins/window_state.h"
#include "shell/plugins/window_state_plugin.h"
#include "shell/shell.h"
#include "shell/web_context.h"

namespace lumaret {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

// The configuration is large when generated, so it is built on a thread whose 8 MiB stack is
// only reserved; the calling thread waits for it.
AppConfig build_context_on_thread() {
  struct Job {
    std::optional<AppConfig> config;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attr,
      +[](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        try {
          j->config = build_context();
        } catch (...) {
          j->config.reset();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (created != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  if (const int joined = pthread_join(thread, nullptr); joined != 0) fatal(std::strerror(joined));
  if (!job.config) fatal("The generated application configuration failed during creation.");
  return std::move(*job.config);
}

// "#rrggbb" as RGBA in 0..1.
std::optional<std::array<float, 4>> parse_color(const char* text) {
  unsigned r = 0, g = 0, b = 0;
  if (!text || std::sscanf(text, "#%02x%02x%02x", &r, &g, &b) != 3) return std::nullopt;
  return std::array<float, 4>{r / 255.f, g / 255.f, b / 255.f, 1.f};
}

shell::ShellOptions read_options(int argc, char** argv) {
  shell::ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  if (options.automation) options.video_test_color = parse_color(std::getenv("LUMARET_TEST_VIDEO_COLOR"));
  return options;
}

// Automated runs (the desktop tests) may name their own update source.
void apply_test_update_source(AppConfig& config) {
  const char* endpoint = std::getenv("LUMARET_TEST_UPDATE_ENDPOINT");
  const char* pubkey = std::getenv("LUMARET_TEST_UPDATE_PUBKEY");
  if (endpoint) config.updater.endpoints = {endpoint};
  if (pubkey) config.updater.pubkey = pubkey;
}

shell::UpdaterSettings updater_settings(const shell::Shell& shell) {
  const AppConfig& config = shell.config();
  const auto& resource = shell.folders().resource;
  shell::UpdaterSettings settings{
      .endpoints = config.updater.endpoints,
      .pubkey = config.updater.pubkey,
      .current_version = config.version,
      .install_folder = resource,
      .executable = platform::current_process_image(resource).executable.filename().string(),
      .platform = shell::platform_key(),
  };
  // Automated runs may shorten the wait that ends a stalled download.
  const char* stall = shell.options().automation ? std::getenv("LUMARET_TEST_UPDATE_STALL_SECONDS") : nullptr;
  if (stall && std::atol(stall) > 0) settings.package_limits.stall_seconds = std::atol(stall);
  return settings;
}

}  // namespace

void run(int argc, char** argv) {
  shell::prefer_cpu_page_painting();
  auto shell = std::make_shared<shell::Shell>(Folders::resolve(), read_options(argc, argv));

  shell->add_plugin(shell::make_http_plugin());
  shell->add_plugin(shell::make_dialog_plugin());
  shell->add_plugin(shell::make_opener_plugin());
  shell->add_plugin(shell::make_updater_plugin([weak = std::weak_ptr<shell::Shell>(shell)] {
    return updater_settings(*weak.lock());
  }));
  shell->add_plugin(shell::make_process_plugin());
  shell->add_plugin(shell::make_window_state_plugin(shell::kSize | shell::kPosition | shell::kMaximized));

  shell->states().manage<player::PlayerState>();
  shell->states().manage<mini::MiniState>();
  try {
    shell->states().manage<downloads::Downloads>();
  } catch (const std::exception& e) {
    fatal(std::string("http client: ") + e.what());
  }
  shell->add_exit_handler([app = shell.get()] { downloads::downloads_at_exit(*app, std::chrono::seconds(5)); });

  // An update cut short (a crash mid-update) leaves its staging folder beside the install; one
  // that holds the old tree can be large, so it goes away off the main thread.
  std::thread([install = shell->folders().resource] { shell::remove_left_over_staging(install); }).detach();

  shell->set_setup(setup);
  shell->set_invoke_handler(invoke_handler);

  AppConfig config = build_context_on_thread();
  if (shell->options().automation) apply_test_update_source(config);
  // The shell lives until the process ends; nothing of it is torn down.
  new std::shared_ptr<shell::Shell>(shell);
  shell->run(config);
}

}  // namespace lumaret
