#pragma once
// Holding one thread of this process where it stands while a dump is written. The dump helper
// needs a moment to start, and a thread that is only slow, not stuck, would have moved on by
// then. The held thread waits inside a signal handler; its registers at the moment of the
// signal are the ones the dump shows for it.
#include <sys/types.h>
#include <ucontext.h>

namespace lumaret::platform {

// Installs the holding signal's handler; once per process, before the first hold.
void install_thread_hold();

// Interrupts `tid` and waits up to a second for it to stop in the handler; gives its
// registers at the interruption, or null when it did not stop (the signal blocked, or the
// thread in an uninterruptible wait). Call release_held_thread() afterwards in either case.
const ucontext_t* hold_thread(pid_t tid);
void release_held_thread();

}  // namespace lumaret::platform
