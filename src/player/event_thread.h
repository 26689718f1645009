#pragma once
// The "mpv-events" thread: the only reader of libmpv's event queue. It turns each event that
// matters into the page event "mpv" and writes libmpv's log messages to standard error.
#include <mpv/client.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/shell_app.h"

namespace lumaret::mpv {
class MpvApi;
}

namespace lumaret::player {

using Clock = std::chrono::steady_clock;

// Lets a "time-pos" change through unless the last one sent is less than 200 ms old and less
// than 1.5 away. A value that is not a number counts as -1. The last change held back is sent
// once those 200 ms have passed and no later change went through meanwhile: a position that
// stops changing (a pause, a seek while paused) would otherwise stay unsent, and the page
// would show the place before it. Each file starts the throttle afresh: a change of the file
// that ended is never sent once the next one has started, where the page would take it for the
// new title's position.
class TimePosThrottle {
 public:
  bool pass(const Json& value, Clock::time_point now);
  // The change held back, at once, whether due or not; the throttle then starts afresh.
  std::optional<Json> take_held();
  // The change held back, once it is due; after it, nothing until the next change is held.
  std::optional<Json> due(Clock::time_point now);
  // When the change held back is due; nothing when none is held.
  std::optional<Clock::time_point> due_at() const;

 private:
  void sent(double position, Clock::time_point now);

  bool sent_ = false;
  double last_ = 0;
  Clock::time_point at_;
  std::optional<Json> held_;
};

struct ConvertedEvent {
  // The ending file's last "time-pos" change, held back until now: sent ahead of its "end-file".
  std::optional<Json> last_position;
  std::optional<Json> payload;  // the "mpv" event, keys in ascending order
  std::string stderr_line;      // for a log message, with a line feed
  bool shutdown = false;        // libmpv has shut down: the thread ends
};

class EventConverter {
 public:
  explicit EventConverter(std::function<std::string(int)> error_text) : error_text_(std::move(error_text)) {}
  ConvertedEvent convert(const mpv_event& event, Clock::time_point now);
  // The "time-pos" change the throttle held back, once it is due.
  std::optional<Json> held_position(Clock::time_point now);
  // How long the event loop may wait for libmpv before a held-back change is due (at most 1 s).
  double wait_seconds(Clock::time_point now) const;

 private:
  std::function<std::string(int)> error_text_;
  TimePosThrottle throttle_;
};

// Starts the detached thread with its own reference to the binding; the application handle
// must outlive it (it lives as long as the process). Gives the system's error text when no
// thread could be made.
std::optional<std::string> spawn_event_thread(ShellApp& app, std::shared_ptr<mpv::MpvApi> api);

}  // namespace lumaret::player
