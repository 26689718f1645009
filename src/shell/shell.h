#pragma once
// The desktop shell on GTK 3 and WebKitGTK: the application handle of the running program,
// its windows and pages, the page bridge's routing, plugins and the event loop.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/app_config.h"
#include "base/command_call.h"
#include "base/shell_app.h"
#include "shell/plugin.h"
#include "shell/thread_pool.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace lumaret::shell {

class HostWindow;
class MainWindow;
class MiniLayer;

struct ShellOptions {
  // Lets WebKitWebDriver drive the program; refused without it.
  bool automation = false;
  // The video layers' clear colour (RGBA, 0..1) in place of black; taken only with automation.
  std::optional<std::array<float, 4>> video_test_color;
};

class Shell final : public ShellApp, public std::enable_shared_from_this<Shell> {
 public:
  Shell(Folders folders, ShellOptions options);
  ~Shell() override;

  // Builder steps, called in start-up order before run().
  void add_plugin(std::unique_ptr<Plugin> plugin);
  void set_setup(std::function<void(std::shared_ptr<ShellApp>)> setup);
  void set_invoke_handler(std::function<bool(CommandCall&)> handler);
  // Work for the end of the program, run after the plugins' exit handlers (UI thread).
  void add_exit_handler(std::function<void()> handler);

  // Builds the web context, then runs the event loop on the calling thread. On the loop's
  // first turn the main window is created hidden and the setup hook runs. Ends the process:
  // with 0 once the last window has closed (SIGTERM, SIGINT and SIGHUP close it), with 101 when
  // the first turn fails.
  [[noreturn]] void run(const AppConfig& config);

  // ShellApp
  const Folders& folders() const override { return folders_; }
  States& states() override { return states_; }
  void emit(std::string_view event, const OrderedJson& payload) override;
  void emit_to(std::string_view label, std::string_view event, const OrderedJson& payload) override;
  std::shared_ptr<ShellWindow> window(std::string_view label) override;
  bool on_ui_thread() const override;
  void post_to_ui(std::function<void()> work) override;
  void run_on_ui(std::function<void()> work) override;
  void spawn(std::function<void()> task) override { runtime_.spawn(std::move(task)); }
  void spawn_blocking(std::function<void()> work) override { blocking_.spawn(std::move(work)); }

  // What the pages and the core plugins use (UI thread).
  const ShellOptions& options() const { return options_; }
  const AppConfig& config() const { return config_; }
  const std::string& run_key() const { return run_key_; }
  WebKitWebContext* web_context() const { return context_; }
  std::shared_ptr<HostWindow> host_window(std::string_view label);
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  // Routes one call of the page in window `label`; the reply is answered exactly once.
  void handle_call(std::string_view label, WebKitWebView* view, std::string name, Payload args, Reply reply);
  // Runs every plugin's exit handler, then the added ones, once; later calls do nothing.
  void run_exit_handlers() override;
  // Ends the program as closing the main window does: the window goes, the exit handlers run,
  // the process exits with 0. Every end but a restart and a crash comes here (UI thread).
  void end();

 private:
  void first_turn();
  void on_main_destroyed();
  Plugin* find_plugin(std::string_view name);

  Folders folders_;
  ShellOptions options_;
  AppConfig config_;
  States states_;
  std::string run_key_;
  std::thread::id ui_thread_;
  WebKitWebContext* context_ = nullptr;

  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::unique_ptr<Plugin>> core_plugins_;
  std::function<void(std::shared_ptr<ShellApp>)> setup_;
  std::function<bool(CommandCall&)> invoke_handler_;
  std::vector<std::function<void()>> exit_handlers_;

  std::shared_ptr<MainWindow> main_;
  std::shared_ptr<MiniLayer> mini_;
  std::atomic<bool> exited_{false};

  ThreadPool runtime_{"lumaret-worker", 64};
  ThreadPool blocking_{"lumaret-blocking", 32};
};

// The shell of this process, or null before it was built; for plugins that need to end or
// replace the process (they run the exit handlers first).
Shell* current_shell();

}  // namespace lumaret::shell
