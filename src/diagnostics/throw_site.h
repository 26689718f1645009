#pragma once
// Where exceptions come from. Every C++ throw in the process passes through a hook that keeps,
// per thread, the return addresses of the latest throw (addresses only, no symbols, so a throw
// stays cheap). A boundary that reports an escaped exception turns them into the backtrace of
// the thrower instead of its own.
#include <cstdint>
#include <exception>
#include <vector>

namespace lumaret::diagnostics {

// The stack where `error` was thrown, the throwing function first; empty unless `error` is
// this thread's latest throw (it may have been thrown on another thread, or be foreign).
std::vector<uintptr_t> throw_site(const std::exception_ptr& error);

}  // namespace lumaret::diagnostics
