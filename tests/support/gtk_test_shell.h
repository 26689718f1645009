#pragma once
// An application handle backed by real GTK windows, for tests that need OpenGL and pixels: a
// main window with a video area, optionally a transparent web page above it, and an embedded
// "mini" layer with its own video area. The thread that constructs it is the UI thread and
// must keep the main loop turning (pump) while it waits for work on other threads.
#include <gtk/gtk.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/shell_app.h"
#include "shell/thread_pool.h"
#include "support/fake_shell_app.h"

namespace lumaret::testing {

// A folder of this test process's own under the test temporary folder, made on the first call
// and the same for later calls with that prefix. Named after the process id, a folder would
// carry another, earlier test's files (a stub libmpv, a shader cache) once the id came round again.
std::filesystem::path process_test_root(const std::string& prefix);

struct GtkTestShellOptions {
  int width = 1280;
  int height = 720;
  std::string page_html;  // a transparent web page over the video when not empty
  bool with_mini = true;
};

class GtkTestShell : public ShellApp {
 public:
  GtkTestShell(const std::filesystem::path& root, GtkTestShellOptions options = {});
  ~GtkTestShell() override;

  const Folders& folders() const override { return folders_; }
  Folders& mutable_folders() { return folders_; }
  States& states() override { return states_; }
  void emit(std::string_view event, const OrderedJson& payload) override;
  void emit_to(std::string_view label, std::string_view event, const OrderedJson& payload) override;
  std::shared_ptr<ShellWindow> window(std::string_view label) override;
  bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }
  void post_to_ui(std::function<void()> work) override;
  void run_on_ui(std::function<void()> work) override;
  void spawn(std::function<void()> task) override { runtime_.spawn(std::move(task)); }
  void spawn_blocking(std::function<void()> work) override { blocking_.spawn(std::move(work)); }
  void run_exit_handlers() override {}

  // Turns the main loop until `done` holds; gives `done`'s last answer. Every wait is for a state,
  // so the bound is only there to end a broken run: long enough for the sanitizer build on a
  // loaded machine, where the software rasterizer draws a frame in seconds.
  static constexpr double kStateBoundSeconds = 120;
  bool pump(const std::function<bool()>& done, double seconds = kStateBoundSeconds);
  void pump_for(double seconds);
  // Runs `body` on a worker thread while the main loop turns, and gives its result.
  template <class F>
  auto call(F body) -> decltype(body()) {
    std::optional<decltype(body())> result;
    std::mutex m;
    std::thread worker([&] {
      auto r = body();
      std::lock_guard lock(m);
      result.emplace(std::move(r));
    });
    pump([&] {
      std::lock_guard lock(m);
      return result.has_value();
    }, 60);
    worker.join();
    return std::move(*result);
  }

  std::vector<Event> events() const;
  // The colour of a point of the main window's client area as the X server shows it.
  struct Rgb {
    int r, g, b;
  };
  Rgb pixel(int x, int y);
  // Waits for the page to have loaded and painted.
  bool wait_for_page();
  // Removes a window from the lookup, as if the shell had none with that label.
  void forget_window(const std::string& label);
  // How often the mini layer was asked to load its page.
  int mini_page_loads() const;

 private:
  class Main;
  class Mini;
  Folders folders_;
  States states_;
  std::thread::id ui_thread_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> windows_;
  std::shared_ptr<Main> main_;
  GtkWidget* page_ = nullptr;
  bool page_loaded_ = false;
  ThreadPool runtime_{"test-runtime", 16};
  ThreadPool blocking_{"test-blocking", 8};
};

}  // namespace lumaret::testing
