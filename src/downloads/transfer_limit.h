#pragma once
// The limit on concurrent transfers: a counting semaphore with a fair queue whose waits end
// early when the waiter's stop signal is set. A waiter holds no thread while it waits.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "downloads/signals.h"

namespace lumaret::downloads {

class TransferLimit {
 public:
  // One held permit; releasing it hands it to the longest waiter.
  class Permit {
   public:
    Permit(Permit&& other) noexcept : limit_(std::exchange(other.limit_, nullptr)) {}
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
      if (limit_) limit_->release();
    }

   private:
    friend class TransferLimit;
    explicit Permit(TransferLimit* limit) : limit_(limit) {}
    TransferLimit* limit_;
  };

  // Called exactly once: with a permit, or with null when the stop came first.
  using Granted = std::function<void(std::unique_ptr<Permit>)>;

  explicit TransferLimit(unsigned permits) : available_(permits) {}

  // Waits in line for a permit while watching `stop`. `granted` runs on this thread when a
  // permit is free at once, else on the thread that frees one or sets the stop.
  void acquire(const StopReceiver& stop, Granted granted);

 private:
  struct Waiter {
    Granted granted;
  };
  void release();
  void abandon(const std::shared_ptr<Waiter>& waiter);

  std::mutex mutex_;
  unsigned available_;
  std::deque<std::shared_ptr<Waiter>> queue_;
};

}  // namespace lumaret::downloads
