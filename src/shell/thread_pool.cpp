/*
 * Runs queued tasks in order of arrival on threads that spawn adds on demand; queue, idle count
 * and stop flag share one mutex, and tasks run outside it.
 */
#include "shell/thread_pool.h"

#include <pthread.h>

#include <exception>

#include "diagnostics/panic.h"
#include "platform/linux/signal_stack.h"
#include "platform/linux/stack_wipe.h"

namespace lumaret {

ThreadPool::ThreadPool(std::string name, unsigned max_threads)
    : name_(std::move(name)), max_threads_(max_threads) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  // Workers return only on an empty queue, so tasks still queued here run before the joins end.
  for (auto& t : threads_) t.join();
}

void ThreadPool::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // idle_ also counts workers notified but not yet awake, hence the comparison with the queue's
  // length: one idle worker and two queued tasks give 1 < 2, so a thread is added.
  if (idle_ < queue_.size() && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { work(); });
    pthread_setname_np(threads_.back().native_handle(), name_.substr(0, 15).c_str());
  }
  ready_.notify_one();
}

void ThreadPool::work() {
  platform::ensure_signal_stack();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
      diagnostics::report_escaped_exception(std::current_exception());
    }
    // A task may have carried a token or a password; its captures go first, then what its
    // calls left on the stack.
    task = nullptr;
    platform::wipe_finished_calls();
  }
}

}  // namespace lumaret
