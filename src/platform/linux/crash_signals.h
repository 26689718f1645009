#pragma once
// Crash handlers on every signal that ends the process with a core (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGQUIT). They run on
// the faulting thread, on its alternate signal stack. The first crash of the process is handed
// to the recorder; then that crash, and every later one, goes on to the handler the signal had
// before ours, or, without one, to the default action, so the process still dies of its signal.
#include <signal.h>
#include <ucontext.h>

#include "platform/linux/signal_safe_text.h"

namespace lumaret::platform {

// Called once per process, inside the signal handler: only async-signal-safe work.
using CrashRecorder = void (*)(int signal, siginfo_t* info, ucontext_t* context);

// Installs the handlers and gives the calling thread an alternate signal stack. Installing
// again while ours are in place keeps the handlers they replaced; a handler that replaced ours
// in between becomes the one ours hands on to (so ours never hands on to itself).
void install_crash_handlers(CrashRecorder recorder);

// One line naming the crash and where it happened:
// "access violation at libfoo.so.2+0x1a2b (0x0000000B)", the code being the signal number, or
// with the bare address when no module holds the faulting instruction. Safe in signal handlers.
void describe_crash(int signal, const siginfo_t* info, const ucontext_t* context, FixedText<512>& out);

}  // namespace lumaret::platform
