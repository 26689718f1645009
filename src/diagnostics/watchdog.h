#pragma once
// The UI-thread watchdog. The "ui-watchdog" thread posts a heartbeat to the UI thread every
// second; the heartbeat stamps the time it ran. When the stamp is 5 s old or older, the UI
// thread is hung: one "hang" dump, taken while it is still stuck, and one line
// "UI thread stopped answering for <s>s; wrote <path>" (or "; no dump: <reason>"). When it
// answers again: "UI thread answering again after <s.s>s". A sleep of the watchdog that lasts
// more than 3 s means the machine slept, or the process was stopped, or the watchdog was held
// up: the heartbeat is reset instead of counting that time against the UI thread. The time the
// watchdog spends on its own work (a hang dump) is not part of that sleep. Once a crash has
// begun to be recorded, the watchdog stands down for good: no hang, no dump, no answering-again
// line; the process is on its way to die of the crash, however long its recording takes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/shell_app.h"
#include "platform/linux/core_dump.h"

namespace lumaret::diagnostics {

inline constexpr uint64_t kHangMs = 5000;
inline constexpr uint64_t kSleepMs = 3000;

// Whole milliseconds since the diagnostics' start instant, which the first reading sets. The
// clock counts time the machine spent suspended, so a sleep shows as a gap between ticks.
uint64_t ms_since_start();

// The watchdog's decisions, one tick at a time, apart from clocks and threads.
class Watchdog {
 public:
  struct Hang {
    uint64_t gap_ms;  // how old the heartbeat was
  };
  struct Recovery {
    double seconds;  // from the last heartbeat before the hang to this tick
  };
  struct Event {
    std::optional<Hang> hang;
    std::optional<Recovery> recovery;
  };

  // Sets the heartbeat to `now`, as the thread does when it starts.
  Watchdog(uint64_t now, std::atomic<uint64_t>& heartbeat);
  // The watchdog's own work is done and its sleep begins: the next tick measures the gap from
  // here. A hang dump can take many seconds to write (a large process, a slow disk, a loaded
  // machine); that time is the watchdog's own, not a sleep of the machine, and a stall that
  // lasts through it stays one hang.
  void sleep_begins(uint64_t now) { last_tick_ = now; }
  Event tick(uint64_t now);

 private:
  std::atomic<uint64_t>& heartbeat_;
  uint64_t last_tick_;
  bool reported_ = false;
  uint64_t hang_start_ = 0;
};

using LineText = platform::FixedText<8192>;
// Built without allocation: it is written while the dump turn is held, which a crash waits for.
void stopped_answering_line(uint64_t gap_ms, platform::DumpOutcome outcome, std::string_view path,
                            std::string_view reason, LineText& out);
std::string answering_again_line(double seconds);

// How many hangs this process has recorded, each counted once its line is written. A development
// command holds its freeze until this moves, so the dump finds the thread still frozen.
uint64_t hangs_recorded();

// Starts the "ui-watchdog" thread, which runs for the rest of the process. A thread that
// cannot be started is dropped silently.
void start_watchdog(std::shared_ptr<ShellApp> app);

}  // namespace lumaret::diagnostics
