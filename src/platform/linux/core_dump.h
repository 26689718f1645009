#pragma once
// Dumps of the running process as ELF core files, which gdb reads. The process cannot stop and
// read itself, so it runs its own executable once more as a helper (/proc/self/exe with a hidden
// argument) that attaches to every thread with ptrace, writes the core and lets go. The
// calling thread waits meanwhile, so a crash dump shows the crash where it happened and a hang
// dump shows the UI thread where it stands.
//
// A dump holds every thread's registers, the stacks, the modules' writable data and what gdb
// needs to find the libraries; never the heap. Pages never touched are left as holes (the file
// is sparse).
#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include <optional>

#include "platform/linux/signal_safe_text.h"

namespace lumaret::platform {

// The hidden argument that makes the executable a dump helper.
inline constexpr const char* kCoreHelperArgument = "--lumaret-core-helper";

using ErrorText = FixedText<512>;

// Where the focus thread stands: a fault being handled on the calling thread, or (signal 0, no
// info) a thread held in place by thread_hold.h.
struct CrashSite {
  int signal = 0;
  const siginfo_t* info = nullptr;
  const ucontext_t* context = nullptr;
};

enum class DumpOutcome {
  kWritten,
  kIncomplete,  // written, but some threads could not be stopped: `error` says how many and why
  kFailed,      // no dump: `error` says why
};

// Writes the core to `path` (created 0600, emptied when it exists). `focus_tid` is the thread
// gdb shows first (the crashing thread, or the UI thread of a hang); with `crash`, that
// thread's registers are the ones at the fault. Call with the dump turn held (dump_turn.h): the
// helper's ptrace permission is taken back afterwards only while the caller still holds it.
// Safe in a signal handler: only system calls until the helper is running.
DumpOutcome write_core_dump(const char* path, pid_t focus_tid, const CrashSite* crash, ErrorText& error);

// Call first in main(): when argv asks for the helper, runs it and gives its exit code.
std::optional<int> run_core_helper_if_asked(int argc, char** argv);

// The failure text of an error number: the system's message and " (os error N)".
void add_os_error(ErrorText& out, int error_number);

}  // namespace lumaret::platform
