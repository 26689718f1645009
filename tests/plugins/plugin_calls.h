#pragma once
// Calling a plugin the way the shell does, and waiting for its one answer while the GLib main
// loop of this (the UI) thread keeps running.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/plugin.h"

namespace lumaret::testing {

struct Answer {
  bool ok = false;
  Json value;
  std::string text() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

class PendingAnswer {
 public:
  // Waits up to `seconds`, running the main loop; nullopt when no answer came.
  std::optional<Answer> wait(double seconds = 20) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::unique_lock lock(state_->mutex);
    while (state_->answers == 0 && std::chrono::steady_clock::now() < deadline) {
      lock.unlock();
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      lock.lock();
      state_->changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    if (state_->answers == 0) return std::nullopt;
    EXPECT_EQ(state_->answers, 1) << "a call must be answered exactly once";
    return state_->answer;
  }
  // True when an answer has come already.
  bool answered() const {
    std::lock_guard lock(state_->mutex);
    return state_->answers > 0;
  }

 private:
  friend PendingAnswer call_plugin(shell::Plugin&, std::shared_ptr<ShellApp>, const std::string&, Json,
                                   const std::string&, WebKitWebView*);
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int answers = 0;
    Answer answer;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Invokes `command`; the plugin must know the command.
inline PendingAnswer call_plugin(shell::Plugin& plugin, std::shared_ptr<ShellApp> app, const std::string& command,
                                 Json args, const std::string& window = "main", WebKitWebView* view = nullptr) {
  PendingAnswer pending;
  auto state = pending.state_;
  shell::PluginCall call{command, std::move(args), std::move(app), window, view, Reply([state](bool ok, Json v) {
                           std::lock_guard lock(state->mutex);
                           if (++state->answers == 1) state->answer = {ok, std::move(v)};
                           state->changed.notify_all();
                         })};
  EXPECT_TRUE(plugin.invoke(call)) << command;
  return pending;
}

// Runs the main loop until `done` holds or `seconds` pass; gives `done()`.
template <class Done>
bool spin_until(Done done, double seconds = 20) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return done();
}

}  // namespace lumaret::testing
