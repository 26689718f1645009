#pragma once
// One thread that runs posted work in the order it was posted, for services that must be
// called one request at a time and must never hold up the UI thread. The thread starts with
// the first post; when it cannot be started the work is dropped and post() says so.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lumaret::platform {

class SerialWorker {
 public:
  SerialWorker() = default;
  // Finishes the queued work, then ends the thread.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  bool post(std::function<void()> work);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace lumaret::platform
