#pragma once
// The calling thread's stack as text, one frame a line ("  #3 0x55d1c0a1b2c3 in lumaret::f() at
// src/x.cpp:42"), from GCC's libbacktrace and the program's debug information. Not for signal
// handlers: it allocates and reads files.
#include <cstdint>
#include <span>
#include <string>

namespace lumaret::diagnostics {

// Leaves out the innermost `skip` frames besides this function's own.
std::string backtrace_text(int skip = 0);

// The same text for a stack recorded earlier, innermost first (see throw_site.h).
std::string backtrace_text(std::span<const uintptr_t> pcs);

}  // namespace lumaret::diagnostics
