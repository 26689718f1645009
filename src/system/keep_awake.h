#pragma once
// Keep-awake: at most one inhibition is held, from a request to keep awake until the next
// request. A new request takes its inhibition before the old one is let go, so there is no gap.
// The inhibitor is called on a thread of its own: the command answers at once and never waits
// for the bus.
#include <memory>

#include "platform/linux/inhibitors.h"
#include "platform/linux/serial_worker.h"

namespace lumaret::system {

class KeepAwake {
 public:
  explicit KeepAwake(std::shared_ptr<platform::Inhibitor> inhibitor) : inhibitor_(std::move(inhibitor)) {}

  // True replaces the held inhibition by a new one; false lets it go.
  void request(bool enabled);

 private:
  std::shared_ptr<platform::Inhibitor> inhibitor_;
  std::unique_ptr<platform::InhibitHold> hold_;  // used on the worker only
  // Declared last: destroyed first, so its queued work still finds the members above.
  platform::SerialWorker worker_;
};

}  // namespace lumaret::system
