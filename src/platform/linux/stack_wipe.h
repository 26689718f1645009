#pragma once
// Clearing what finished calls left on the calling thread's stack. A dump holds each thread's
// stack from where the thread stands (core_writer.cpp), which is only its live frames; but a
// live frame's slots that it never wrote still hold whatever an earlier, deeper call left at
// that address: the bytes of a token a command answered, say. Threads that carry tokens and
// passwords (command tasks, the keyring's worker, the UI thread's posted work, the HTTP engine,
// the player's events) call this after each piece of work, from the frame that waits for the
// next, so later frames start on zeros.

namespace lumaret::platform {

// Zeroes the calling thread's stack below the caller, as deep as the thread has ever used it.
void wipe_finished_calls();

}  // namespace lumaret::platform
