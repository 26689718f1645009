#include "diagnostics/watchdog.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "diagnostics/diagnostics_log.h"
#include "diagnostics/dump_files.h"
#include "diagnostics/panic.h"
#include "platform/linux/core_dump.h"
#include "platform/linux/dump_turn.h"
#include "platform/linux/signal_stack.h"
#include "platform/linux/thread_hold.h"

namespace lumaret::diagnostics {
namespace {

// Written by the heartbeat on the UI thread and by the watchdog; no ordering with other memory.
std::atomic<uint64_t> g_heartbeat_ms{0};
// The thread that ran the last heartbeat: the one a hang dump shows first.
std::atomic<pid_t> g_ui_tid{0};
std::atomic<uint64_t> g_hangs_recorded{0};

timespec boot_clock() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return now;
}

void heartbeat() {
  g_ui_tid.store(gettid(), std::memory_order_relaxed);
  g_heartbeat_ms.store(ms_since_start(), std::memory_order_relaxed);
}

// The UI thread is held where the hang has it while the dump is written: the helper takes a
// moment to start, and a thread that comes free meanwhile would be dumped elsewhere. Nothing
// here allocates while the turn is held: a crash waiting for it may have broken the heap.
void record_hang(uint64_t gap_ms) {
  if (!platform::take_dump_turn_for_hang()) return;  // a crash is being recorded
  PathText path;
  if (new_dump_path("hang", path)) {
    const pid_t ui_tid = g_ui_tid.load();
    const ucontext_t* held = platform::hold_thread(ui_tid);
    const platform::CrashSite site{0, nullptr, held};
    platform::ErrorText error;
    const platform::DumpOutcome outcome =
        platform::write_core_dump(path.c_str(), ui_tid, held ? &site : nullptr, error);
    platform::release_held_thread();
    LineText line;
    stopped_answering_line(gap_ms, outcome, path.view(), error.view(), line);
    log_line_raw(line.view());
    g_hangs_recorded.fetch_add(1);
  }
  platform::give_back_dump_turn();
}

[[noreturn]] void watchdog_loop(const std::shared_ptr<ShellApp>& app) {
  Watchdog watchdog(ms_since_start(), g_heartbeat_ms);
  for (;;) {
    if (platform::crash_recording_begun()) {
      // Standing down: the crash's line is the record, and a heartbeat posted now might wait on
      // a lock the crashed thread holds.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      continue;
    }
    try {
      app->post_to_ui(heartbeat);
    } catch (...) {
      // The event loop has ended: the heartbeat stops, and that is reported as a hang.
    }
    watchdog.sleep_begins(ms_since_start());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Watchdog::Event event = watchdog.tick(ms_since_start());
    if (platform::crash_recording_begun()) continue;
    if (event.recovery) log_line(answering_again_line(event.recovery->seconds));
    if (event.hang) record_hang(event.hang->gap_ms);
  }
}

}  // namespace

uint64_t hangs_recorded() { return g_hangs_recorded.load(); }

uint64_t ms_since_start() {
  static const timespec start = boot_clock();
  const timespec now = boot_clock();
  const int64_t ns = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
  return ns < 0 ? 0 : static_cast<uint64_t>(ns / 1000000);
}

Watchdog::Watchdog(uint64_t now, std::atomic<uint64_t>& heartbeat) : heartbeat_(heartbeat), last_tick_(now) {
  heartbeat_.store(now, std::memory_order_relaxed);
}

Watchdog::Event Watchdog::tick(uint64_t now) {
  Event event;
  if (now - last_tick_ > kSleepMs) heartbeat_.store(now, std::memory_order_relaxed);
  last_tick_ = now;
  const uint64_t beat = heartbeat_.load(std::memory_order_relaxed);
  const uint64_t gap = beat > now ? 0 : now - beat;
  if (gap >= kHangMs) {
    if (!reported_) {
      event.hang = Hang{gap};
      hang_start_ = beat;
      reported_ = true;
    }
  } else if (reported_) {
    event.recovery = Recovery{static_cast<double>(now - hang_start_) / 1000.0};
    reported_ = false;
  }
  return event;
}

void stopped_answering_line(uint64_t gap_ms, platform::DumpOutcome outcome, std::string_view path,
                            std::string_view reason, LineText& out) {
  out.clear();
  out.add("UI thread stopped answering for ").add_dec(gap_ms / 1000).add("s; ");
  add_dump_outcome(out, outcome, path, reason);
}

std::string answering_again_line(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "UI thread answering again after %.1fs", seconds);
  return text;
}

void start_watchdog(std::shared_ptr<ShellApp> app) {
  platform::install_thread_hold();
  try {
    std::thread([app = std::move(app)] {
      pthread_setname_np(pthread_self(), "ui-watchdog");
      platform::ensure_signal_stack();
      try {
        watchdog_loop(app);
      } catch (...) {
        report_escaped_exception(std::current_exception());
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no watchdog for this run.
  }
}

}  // namespace lumaret::diagnostics
