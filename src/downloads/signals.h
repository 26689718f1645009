#pragma once
// The two signals that join a job's entry to its worker. The stop signal is a flag that only
// ever turns true; the completion signal carries nothing and closes when the worker ends.
// Waiting is done through callbacks, so a waiting worker holds no thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace lumaret::downloads {

class StopReceiver;

class StopSender {
 public:
  // Stores true and runs every callback registered with when_set, on this thread.
  void set();

 private:
  friend std::pair<StopSender, StopReceiver> make_stop_signal();
  struct State;
  explicit StopSender(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
  friend class StopReceiver;
};

class StopReceiver {
 public:
  bool is_set() const;
  // Runs `callback` once the flag is true: at once, on this thread, when it already is;
  // otherwise on the thread that sets it. A flag that is never set never runs it.
  void when_set(std::function<void()> callback) const;

 private:
  friend std::pair<StopSender, StopReceiver> make_stop_signal();
  explicit StopReceiver(std::shared_ptr<StopSender::State> s) : state_(std::move(s)) {}
  std::shared_ptr<StopSender::State> state_;
};

std::pair<StopSender, StopReceiver> make_stop_signal();

class CompletionReceiver;

// Held by the worker for its whole life; releasing it closes the signal.
class CompletionSender {
 public:
  CompletionSender(CompletionSender&&) = default;
  CompletionSender& operator=(CompletionSender&&) = delete;
  CompletionSender(const CompletionSender&) = delete;
  ~CompletionSender() { close(); }
  void close();

 private:
  friend std::pair<CompletionSender, CompletionReceiver> make_completion_signal();
  struct State;
  explicit CompletionSender(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
  friend class CompletionReceiver;
};

class CompletionReceiver {
 public:
  // Runs `callback` once the signal is closed: at once when it already is, otherwise on the
  // thread that closes it.
  void when_closed(std::function<void()> callback) const;
  // Blocks until the signal is closed or the time is up; true when it closed.
  bool wait_until_closed(std::chrono::milliseconds limit) const;

 private:
  friend std::pair<CompletionSender, CompletionReceiver> make_completion_signal();
  explicit CompletionReceiver(std::shared_ptr<CompletionSender::State> s) : state_(std::move(s)) {}
  std::shared_ptr<CompletionSender::State> state_;
};

std::pair<CompletionSender, CompletionReceiver> make_completion_signal();

}  // namespace lumaret::downloads
