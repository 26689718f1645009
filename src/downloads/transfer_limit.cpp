#include "downloads/transfer_limit.h"

#include <algorithm>

namespace lumaret::downloads {

void TransferLimit::acquire(const StopReceiver& stop, Granted granted) {
  auto waiter = std::make_shared<Waiter>(Waiter{std::move(granted)});
  bool queued = false;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty() && available_ > 0) {
      --available_;
    } else {
      queue_.push_back(waiter);
      queued = true;
    }
  }
  if (!queued) {
    waiter->granted(std::unique_ptr<Permit>(new Permit(this)));
    return;
  }
  // Registered outside the lock: a stop that is already set runs the callback at once. Only a
  // weak reference, so the stop signal never keeps a served waiter alive.
  stop.when_set([this, weak = std::weak_ptr<Waiter>(waiter)] {
    if (auto w = weak.lock()) abandon(w);
  });
}

void TransferLimit::release() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
      ++available_;
      return;
    }
    next = std::move(queue_.front());
    queue_.pop_front();
  }
  next->granted(std::unique_ptr<Permit>(new Permit(this)));
}

void TransferLimit::abandon(const std::shared_ptr<Waiter>& waiter) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(queue_.begin(), queue_.end(), waiter);
    if (it == queue_.end()) return;  // already served
    queue_.erase(it);
  }
  waiter->granted(nullptr);
}

}  // namespace lumaret::downloads
