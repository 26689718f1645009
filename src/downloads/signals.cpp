/*
 * Two one-shot signals, each a sender and a receiver sharing one state. Registering a callback and
 * firing the signal both take the state's mutex, so a callback is either in the list the firing
 * thread swaps out or run by its registrant. Callbacks run with that mutex released.
 */
#include "downloads/signals.h"

#include <atomic>

namespace lumaret::downloads {

struct StopSender::State {
  std::atomic<bool> value{false};
  std::mutex mutex;
  std::vector<std::function<void()>> callbacks;
};

void StopSender::set() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    // Only the first call gets past this; a later one returns, perhaps while the first is still
    // running callbacks.
    if (state_->value.exchange(true)) return;
    callbacks.swap(state_->callbacks);
  }
  // Outside the lock: a callback may take locks of its own that are held around is_set().
  for (auto& callback : callbacks) callback();
}

bool StopReceiver::is_set() const { return state_->value.load(); }

void StopReceiver::when_set(std::function<void()> callback) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->value.load()) {
      state_->callbacks.push_back(std::move(callback));
      return;
    }
  }
  callback();
}

std::pair<StopSender, StopReceiver> make_stop_signal() {
  auto state = std::make_shared<StopSender::State>();
  return {StopSender(state), StopReceiver(state)};
}

struct CompletionSender::State {
  std::mutex mutex;
  std::condition_variable closed_changed;
  bool closed = false;
  std::vector<std::function<void()>> callbacks;
};

void CompletionSender::close() {
  // A moved-from sender has no state, so its destructor closes nothing.
  if (!state_) return;
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->closed = true;
    callbacks.swap(state_->callbacks);
  }
  // Waiters are notified before the callbacks run, so a slow callback does not hold them up.
  state_->closed_changed.notify_all();
  for (auto& callback : callbacks) callback();
}

void CompletionReceiver::when_closed(std::function<void()> callback) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->closed) {
      state_->callbacks.push_back(std::move(callback));
      return;
    }
  }
  callback();
}

bool CompletionReceiver::wait_until_closed(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // The predicate makes an earlier close return true at once and a spurious wake-up go on waiting.
  return state_->closed_changed.wait_for(lock, limit, [&] { return state_->closed; });
}

std::pair<CompletionSender, CompletionReceiver> make_completion_signal() {
  auto state = std::make_shared<CompletionSender::State>();
  return {CompletionSender(state), CompletionReceiver(state)};
}

}  // namespace lumaret::downloads
