#pragma once
// Turning diagnostics on: the log folder, the crash handlers, the panic path and the watchdog.
#include <filesystem>
#include <memory>

#include "app/shell_app.h"

namespace lumaret::diagnostics {

// Called by the setup hook once the log folder exists.
void start_diagnostics(std::shared_ptr<ShellApp> app, const std::filesystem::path& log_dir);

}  // namespace lumaret::diagnostics
