#pragma once
// The dump helper's work: stop every thread of another process with ptrace, write its ELF core
// file and let the threads go. Runs in the helper process only (see core_dump.h).
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace lumaret::platform {

struct CoreRequest {
  pid_t pid = 0;
  pid_t focus_tid = 0;           // listed first; gdb's current thread
  int signal = 0;                // the crash signal, or 0 for a dump on demand
  uint64_t siginfo_address = 0;  // in the dumped process: the crash's siginfo_t, or 0
  uint64_t context_address = 0;  // in the dumped process: the focus thread's ucontext_t, or 0
};

struct CoreOutcome {
  std::string failure;  // empty when the core was written
  std::string missing;  // for a core written without some threads: how many, and why
};

// Writes the core into `fd`.
CoreOutcome write_core(const CoreRequest& request, int fd);

}  // namespace lumaret::platform
