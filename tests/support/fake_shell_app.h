#pragma once
// An application handle for tests: real folders under a temporary root, a real thread pool,
// recorded events, and a "UI thread" that is whichever thread calls drain_ui().
#include <condition_variable>
#include <deque>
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

namespace lumaret::testing {

struct Event {
  std::string target;  // "" for every window
  std::string name;
  Json payload;
  std::string text;  // the payload as sent, keys in the order they were built
};

class FakeShellApp : public ShellApp {
 public:
  // Folders live under `root` (created); the calling thread counts as the UI thread.
  explicit FakeShellApp(const std::filesystem::path& root);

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
  void run_exit_handlers() override {
    if (on_exit_handlers) on_exit_handlers();
  }

  // What run_exit_handlers does; nothing by default.
  std::function<void()> on_exit_handlers;

  // Runs the posted UI work on the calling thread; how many pieces of work it ran.
  size_t drain_ui();
  std::vector<Event> events() const;
  // Waits up to `seconds` for an event that matches, among those after the first `after`; true
  // when one came.
  bool wait_for_event(const std::function<bool(const Event&)>& match, double seconds = 10, size_t after = 0);
  void add_window(std::shared_ptr<ShellWindow> window);

 private:
  Folders folders_;
  States states_;
  std::thread::id ui_thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::deque<std::function<void()>> ui_queue_;
  std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> windows_;
  ThreadPool runtime_{"test-runtime", 16};
  ThreadPool blocking_{"test-blocking", 8};
};

}  // namespace lumaret::testing
