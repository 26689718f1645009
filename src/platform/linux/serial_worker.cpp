#include "platform/linux/serial_worker.h"

#include <system_error>

#include "platform/linux/stack_wipe.h"

namespace lumaret::platform {

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool SerialWorker::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  queue_.push_back(std::move(work));
  ready_.notify_all();
  return true;
}

void SerialWorker::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      work();
    } catch (...) {
      // A failure belongs to the work's own answer; the worker goes on with the next.
    }
    // The keyring's secrets pass through here: the work's captures go first, then what its
    // calls left on the stack.
    work = nullptr;
    wipe_finished_calls();
    lock.lock();
  }
}

}  // namespace lumaret::platform
