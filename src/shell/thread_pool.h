#pragma once
// A pool of worker threads running detached tasks; it grows up to its limit whenever no
// worker is idle, so long waits (a download waiting for a transfer slot) never starve others. The shell keeps two: the asynchronous
// runtime for command tasks and download jobs, and the blocking pool for file work and refits.
// An exception that escapes a task is caught here, so a task can never end the process.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumaret {

class ThreadPool {
 public:
  ThreadPool(std::string name, unsigned max_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void spawn(std::function<void()> task);

 private:
  void work();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  unsigned idle_ = 0;
  unsigned max_threads_;
  std::vector<std::thread> threads_;
};

}  // namespace lumaret
