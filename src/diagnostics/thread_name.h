#pragma once
// The name a diagnostics entry gives the calling thread: its own name ("ui-watchdog",
// "mpv-events", a pool's name), "main" for the process's first thread (the UI thread), else
// "unnamed". Linux threads start with the process's name, so a thread still carrying that
// name counts as unnamed.
#include <string>

namespace lumaret::diagnostics {

std::string thread_name();

}  // namespace lumaret::diagnostics
