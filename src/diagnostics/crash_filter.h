#pragma once
// The crash filter: the first crash of the process leaves one "crash" dump and one log line,
// "crash: <description>; wrote <path>", "; incomplete dump <path>: <what is missing>" or
// "; no dump: <reason>"; then the crash goes on to the handler it replaced, or kills the
// process with its signal. From the moment its recording begins, the watchdog stands down, and
// a hang dump under way is finished before the crash's own is written (dump_turn.h).

namespace lumaret::diagnostics {

// Installs it, or installs it again: start_diagnostics does, and the player does once more
// after loading libmpv, which may have put handlers of its own in place. Without diagnostics
// on, a crash writes nothing and is handed on all the same. Any thread.
void install_crash_filter();

}  // namespace lumaret::diagnostics
