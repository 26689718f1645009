/*
 * Records events and queues UI work under one mutex, with one condition variable that wakes
 * waiters when either changes. Code under test emits or posts from its pool threads, while the
 * test thread runs the queue with drain_ui and looks at the record with events or wait_for_event.
 */
#include "support/fake_shell_app.h"

#include <chrono>
#include <future>

namespace lumaret::testing {

FakeShellApp::FakeShellApp(const std::filesystem::path& root) : ui_thread_(std::this_thread::get_id()) {
  std::filesystem::create_directories(root);
  folders_.data = root / "data";
  folders_.config = root / "config";
  folders_.cache = root / "cache";
  folders_.log = root / "logs";
  folders_.resource = root / "resource";
}

void FakeShellApp::emit(std::string_view event, const OrderedJson& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({"", std::string(event), payload, payload.dump()});
  changed_.notify_all();
}

void FakeShellApp::emit_to(std::string_view label, std::string_view event, const OrderedJson& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(label), std::string(event), payload, payload.dump()});
  changed_.notify_all();
}

std::shared_ptr<ShellWindow> FakeShellApp::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void FakeShellApp::add_window(std::shared_ptr<ShellWindow> window) {
  std::lock_guard lock(mutex_);
  windows_[window->label()] = std::move(window);
}

void FakeShellApp::post_to_ui(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  ui_queue_.push_back(std::move(work));
  changed_.notify_all();
}

void FakeShellApp::run_on_ui(std::function<void()> work) {
  // Queuing here would wait for the very thread that is meant to drain the queue.
  if (on_ui_thread()) {
    work();
    return;
  }
  // Shared because std::function needs a callable that can be copied, and a promise cannot be.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post_to_ui([work = std::move(work), done] {
    work();
    done->set_value();
  });
  finished.wait();
}

size_t FakeShellApp::drain_ui() {
  for (size_t ran = 0;; ++ran) {
    std::function<void()> work;
    {
      // The lock is released before the work runs, so the work may emit or post; what it posts is
      // run in this same drain.
      std::lock_guard lock(mutex_);
      if (ui_queue_.empty()) return ran;
      work = std::move(ui_queue_.front());
      ui_queue_.pop_front();
    }
    work();
  }
}

std::vector<Event> FakeShellApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

bool FakeShellApp::wait_for_event(const std::function<bool(const Event&)>& match, double seconds, size_t after) {
  std::unique_lock lock(mutex_);
  // Events already recorded count at once. The match runs with the mutex held, so it must not call
  // back into this object.
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
    for (size_t i = after; i < events_.size(); ++i) {
      if (match(events_[i])) return true;
    }
    return false;
  });
}

}  // namespace lumaret::testing
