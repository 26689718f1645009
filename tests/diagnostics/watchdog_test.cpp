// The watchdog's decisions, tick by tick, on a made-up clock: when a hang is recorded, when it
// ends, and when a gap between ticks is a sleep rather than a hang.
#include "diagnostics/watchdog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumaret::diagnostics {
namespace {

// One step of a scenario: the UI thread's heartbeat runs at `beat` (if not 0), then the
// watchdog ticks at `tick`, and, when `slept_from` is set, its work after the tick (a hang
// dump) lasts until then.
struct Step {
  uint64_t beat;
  uint64_t tick;
  uint64_t slept_from = 0;
};

// What the watchdog reported over a scenario, as "hang 5000" and "recovered 12.3".
std::vector<std::string> run(uint64_t start, const std::vector<Step>& steps) {
  std::atomic<uint64_t> heartbeat{0};
  Watchdog watchdog(start, heartbeat);
  std::vector<std::string> out;
  for (const Step& s : steps) {
    if (s.beat) heartbeat.store(s.beat);
    Watchdog::Event e = watchdog.tick(s.tick);
    if (e.hang) out.push_back("hang " + std::to_string(e.hang->gap_ms));
    if (e.recovery) out.push_back("recovered " + answering_again_line(e.recovery->seconds).substr(32));
    if (s.slept_from) watchdog.sleep_begins(s.slept_from);
  }
  return out;
}

// Ticks every second from `from` to `to`, with heartbeats answered only outside [stuck, free).
std::vector<Step> ticks(uint64_t from, uint64_t to, uint64_t stuck, uint64_t free) {
  std::vector<Step> out;
  for (uint64_t t = from; t <= to; t += 1000) {
    const bool answering = t < stuck || t >= free;
    out.push_back({answering ? t : 0, t});
  }
  return out;
}

TEST(Watchdog, HangThresholdIsFiveSecondsInclusive) {
  // Last heartbeat at 1000; the UI thread is stuck until the tick given.
  std::vector<Step> under = {{1000, 1000}, {0, 2000}, {0, 3000}, {0, 4000}, {0, 5000}, {0, 5999}, {6000, 6000}};
  EXPECT_TRUE(run(0, under).empty());
  std::vector<Step> at = {{1000, 1000}, {0, 2000}, {0, 3000}, {0, 4000}, {0, 5000}, {0, 6000}, {6100, 6100}};
  EXPECT_EQ(run(0, at), (std::vector<std::string>{"hang 5000", "recovered 5.1s"}));
}

TEST(Watchdog, ALongHangIsRecordedOnceAndItsEndOnce) {
  auto steps = ticks(1000, 30000, 2000, 25000);
  EXPECT_EQ(run(0, steps), (std::vector<std::string>{"hang 5000", "recovered 24.0s"}));
}

TEST(Watchdog, RecoverySecondsRunFromTheLastHeartbeatToTheFindingTick) {
  std::vector<Step> steps = {{10000, 10000}};
  for (uint64_t t = 11000; t <= 21000; t += 1000) steps.push_back({0, t});
  steps.push_back({22000, 22340});
  EXPECT_EQ(run(10000, steps), (std::vector<std::string>{"hang 5000", "recovered 12.3s"}));
}

TEST(Watchdog, AUIThreadStuckFromTheStartCountsFromTheWatchdogsStart) {
  std::vector<Step> steps = {{0, 1000}, {0, 2000}, {0, 3000}, {0, 4000}, {0, 4999}, {0, 5000}};
  EXPECT_EQ(run(0, steps), (std::vector<std::string>{"hang 5000"}));
}

TEST(Watchdog, TickGapsOverThreeSecondsAreASleep) {
  // An hour's sleep without heartbeats: reset, no hang.
  std::vector<Step> slept = {{1000, 1000}, {0, 2000}, {0, 3602000}, {3603000, 3603000}};
  EXPECT_TRUE(run(0, slept).empty());
  // 3000 ms between ticks is not yet a sleep; 3001 is.
  std::vector<Step> not_sleep = {{1000, 1000}, {0, 3000}, {0, 6000}};
  EXPECT_EQ(run(0, not_sleep), (std::vector<std::string>{"hang 5000"}));
  std::vector<Step> sleep = {{1000, 1000}, {0, 3000}, {0, 6001}};
  EXPECT_TRUE(run(0, sleep).empty());
}

TEST(Watchdog, ASleepDuringAHangEndsItAndAStillStuckThreadHangsAnew) {
  std::vector<Step> steps = {{1000, 1000}};
  for (uint64_t t = 2000; t <= 7000; t += 1000) steps.push_back({0, t});  // hang found at 6000
  steps.push_back({0, 60000});  // slept; the reset ends the hang
  for (uint64_t t = 61000; t <= 66000; t += 1000) steps.push_back({0, t});  // still stuck
  EXPECT_EQ(run(0, steps), (std::vector<std::string>{"hang 5000", "recovered 59.0s", "hang 5000"}));
}

TEST(Watchdog, TheWatchdogsOwnSlowDumpIsNoSleepAndTheStallStaysOneHang) {
  // The hang found at 6000 takes 9 s to dump; the UI thread stays stuck until 40000.
  std::vector<Step> steps = {{1000, 1000}};
  for (uint64_t t = 2000; t <= 5000; t += 1000) steps.push_back({0, t});
  steps.push_back({0, 6000, 15000});
  for (uint64_t t = 16000; t <= 40000; t += 1000) steps.push_back({0, t});
  steps.push_back({40500, 41000});
  EXPECT_EQ(run(0, steps), (std::vector<std::string>{"hang 5000", "recovered 40.0s"}));
  // A sleep of the machine after the dump still resets.
  std::vector<Step> slept = {{1000, 1000}, {0, 2000}, {0, 3000}, {0, 4000}, {0, 5000}, {0, 6000, 15000}, {0, 60000}};
  EXPECT_EQ(run(0, slept), (std::vector<std::string>{"hang 5000", "recovered 59.0s"}));
}

TEST(Watchdog, AHeartbeatLaterThanTheTickIsNoGap) {
  std::vector<Step> steps = {{5000, 1000}, {0, 2000}};
  EXPECT_TRUE(run(0, steps).empty());
}

TEST(Watchdog, LogLines) {
  auto stopped = [](uint64_t gap_ms, platform::DumpOutcome outcome, std::string_view path, std::string_view reason) {
    LineText line;
    stopped_answering_line(gap_ms, outcome, path, reason, line);
    return std::string(line.view());
  };
  EXPECT_EQ(stopped(5999, platform::DumpOutcome::kWritten, "/l/lumaret-hang-x.dmp", ""),
            "UI thread stopped answering for 5s; wrote /l/lumaret-hang-x.dmp");
  EXPECT_EQ(stopped(12000, platform::DumpOutcome::kFailed, "/l/x.dmp", "No space left on device (os error 28)"),
            "UI thread stopped answering for 12s; no dump: No space left on device (os error 28)");
  EXPECT_EQ(stopped(6000, platform::DumpOutcome::kIncomplete, "/l/x.dmp", "1 of 9 threads missing: cannot attach"),
            "UI thread stopped answering for 6s; incomplete dump /l/x.dmp: 1 of 9 threads missing: cannot attach");
  EXPECT_EQ(answering_again_line(12.34), "UI thread answering again after 12.3s");
  EXPECT_EQ(answering_again_line(5.0), "UI thread answering again after 5.0s");
  EXPECT_EQ(answering_again_line(7.96), "UI thread answering again after 8.0s");
}

}  // namespace
}  // namespace lumaret::diagnostics
