#pragma once
// DIAG_DIR: the diagnostics folder, set at most once per process and never changed. While it
// is unset nothing writes a log entry or a dump.
#include <filesystem>
#include <string_view>

#include "platform/linux/signal_safe_text.h"

namespace lumaret::diagnostics {

using PathText = platform::FixedText<4096>;

// Sets the folder; false (and nothing changes) when it was set before.
bool set_diag_dir(const std::filesystem::path& dir);

// The folder exactly as it was set, or null while unset. Lock-free; safe in signal handlers.
const char* diag_dir();

// `dir` joined with `name` as one more path component. Safe in signal handlers.
void join_path(PathText& out, const char* dir, std::string_view name);

}  // namespace lumaret::diagnostics
