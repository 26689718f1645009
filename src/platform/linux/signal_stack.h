#pragma once
// Alternate signal stacks: a crash handler must still run when a thread has overflowed its own
// stack. Threads the program creates call this as they start; threads that libraries create
// (GTK, libmpv) have none, and a stack overflow there dies without a report.

namespace lumaret::platform {

// Gives the calling thread an alternate signal stack unless it has one. The stack is
// released when the thread ends.
void ensure_signal_stack();

}  // namespace lumaret::platform
