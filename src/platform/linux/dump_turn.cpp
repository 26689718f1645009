#include "platform/linux/dump_turn.h"

#include <time.h>
#include <unistd.h>

#include <atomic>

namespace lumaret::platform {
namespace {

// The thread writing a dump, 0 when none. Sequentially consistent together with the flag: a
// hang writer that takes the turn and then finds no crash begun cannot miss a crash that set
// the flag before asking for the turn.
std::atomic<pid_t> g_owner{0};
std::atomic<bool> g_crash_begun{false};

constexpr long kStepMs = 10;

}  // namespace

bool take_dump_turn_for_hang() {
  if (g_crash_begun.load()) return false;
  pid_t none = 0;
  if (!g_owner.compare_exchange_strong(none, gettid())) return false;
  if (g_crash_begun.load()) {  // it came meanwhile and waits for this turn
    give_back_dump_turn();
    return false;
  }
  return true;
}

CrashTurn take_dump_turn_for_crash() {
  announce_crash();
  const pid_t self = gettid();
  const timespec step{0, kStepMs * 1000 * 1000};
  for (long waited = 0;; waited += kStepMs) {
    pid_t none = 0;
    if (g_owner.compare_exchange_strong(none, self)) return CrashTurn::kTaken;
    if (none == self) return CrashTurn::kOwnDumpInterrupted;
    if (waited >= kCrashTurnWaitMs) {
      // The other writer is stuck; its helper, if still attached, makes this dump incomplete,
      // and the line says so.
      g_owner.store(self);
      return CrashTurn::kTaken;
    }
    nanosleep(&step, nullptr);
  }
}

void give_back_dump_turn() {
  pid_t self = gettid();
  g_owner.compare_exchange_strong(self, 0);
}

bool holds_dump_turn() { return g_owner.load() == gettid(); }

void announce_crash() { g_crash_begun.store(true); }

bool crash_recording_begun() { return g_crash_begun.load(); }

}  // namespace lumaret::platform
