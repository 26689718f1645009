#pragma once
// One dump writer at a time. Every dump runs a helper that attaches to each thread of the
// process with ptrace, and the process names one tracer only (PR_SET_PTRACER): two helpers at
// once would race for the same threads, each dump lacking what the other holds, and one writer
// would take the permission back while the other's helper still needs it.
//
// A crash is the last thing the process records: once its recording has begun, no hang dump
// starts, and a hang dump already under way is finished first, so the crash's helper finds
// every thread free. Everything here is safe in a signal handler.
#include <sys/types.h>

namespace lumaret::platform {

// How long a crash waits for a hang dump under way before it writes its own all the same:
// longer than a hang's hold and its helper may take (thread_hold.cpp, core_dump.cpp).
inline constexpr int kCrashTurnWaitMs = 75 * 1000;

// For a hang dump: takes the turn, or false when another dump is being written or a crash has
// begun to be recorded (then nothing is to be written or reported).
bool take_dump_turn_for_hang();

enum class CrashTurn {
  kTaken,
  // The crashing thread is the one writing a hang dump: that dump cannot finish, and a second
  // helper would fight over the threads with the first one.
  kOwnDumpInterrupted,
};
// For the crash being recorded: marks the recording begun, waits for a dump under way to end
// (at most kCrashTurnWaitMs, then takes the turn over), and takes the turn.
CrashTurn take_dump_turn_for_crash();

// Gives the turn back; nothing when it was taken over meanwhile.
void give_back_dump_turn();
// Whether the calling thread holds the turn.
bool holds_dump_turn();

// A crash is on its way: the terminate handler says so before it logs and aborts, which can
// take seconds on a loaded machine. From then on no hang dump starts, as for a crash.
void announce_crash();

// Whether a crash has begun to be recorded (or was announced): from then on the process only
// waits to die of it.
bool crash_recording_begun();

}  // namespace lumaret::platform
