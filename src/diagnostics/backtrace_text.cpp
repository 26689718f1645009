/*
 * Turns program counters into stack text through libbacktrace. One overload walks the live stack
 * and the other looks up recorded counters; both feed on_frame, which appends lines to a Walk, and
 * finish() supplies a placeholder if none came. Library errors are ignored, so a failed lookup
 * costs detail, not the call.
 */
#include "diagnostics/backtrace_text.h"

#include <backtrace.h>
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

namespace lumaret::diagnostics {
namespace {

void ignore_error(void*, const char*, int) {}

// Created on first use and kept for the life of the process; the threaded flag lets several
// threads share it.
backtrace_state* state() {
  static backtrace_state* s = backtrace_create_state(nullptr, /*threaded=*/1, ignore_error, nullptr);
  return s;
}

std::string demangle(const char* name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  // Demangling fails for a plain C name such as main, which is then kept as it is.
  std::string out = status == 0 && readable ? readable : name;
  std::free(readable);
  return out;
}

struct Walk {
  std::string text;
  int frame = 0;
};

void on_symbol(void* data, uintptr_t, const char* symbol, uintptr_t, uintptr_t) {
  if (symbol) *static_cast<std::string*>(data) = symbol;
}

// An inlined call makes libbacktrace report one pc several times, so the frame number counts
// lines, not counters. Returning 0 continues the walk.
int on_frame(void* data, uintptr_t pc, const char* file, int line, const char* function) {
  auto& walk = *static_cast<Walk*>(data);
  if (pc == static_cast<uintptr_t>(-1)) return 0;  // the end marker past _start
  std::string name;
  if (function) {
    name = function;
  } else {
    backtrace_syminfo(state(), pc, on_symbol, ignore_error, &name);  // no debug information
  }
  char head[48];
  std::snprintf(head, sizeof head, "  #%d 0x%lx in ", walk.frame++, static_cast<unsigned long>(pc));
  if (!walk.text.empty()) walk.text += '\n';
  walk.text += head;
  walk.text += name.empty() ? "??" : demangle(name.c_str());
  if (file) walk.text += " at " + std::string(file) + ":" + std::to_string(line);
  return 0;
}

std::string finish(Walk& walk) {
  if (walk.text.empty()) walk.text = "  (no backtrace)";
  return walk.text;
}

}  // namespace

std::string backtrace_text(int skip) {
  Walk walk;
  // The extra 1 leaves out this function's own frame, so skip 0 starts at the caller.
  if (backtrace_state* s = state()) backtrace_full(s, skip + 1, on_frame, ignore_error, &walk);
  return finish(walk);
}

std::string backtrace_text(std::span<const uintptr_t> pcs) {
  Walk walk;
  if (backtrace_state* s = state()) {
    for (uintptr_t pc : pcs) backtrace_pcinfo(s, pc, on_frame, ignore_error, &walk);
  }
  return finish(walk);
}

}  // namespace lumaret::diagnostics
