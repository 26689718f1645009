#pragma once
// Turning diagnostics on: the log folder, the crash handlers, the panic path and the watchdog.
// Off until then: no log, no dumps, no watchdog.
#include <filesystem>
#include <memory>

#include "base/shell_app.h"

namespace lumaret::diagnostics {

// Called by the setup hook, on the UI thread, once the log folder exists. Sets the
// diagnostics folder (made readable by the user only), installs the crash filter and the
// panic hook, and starts the "ui-watchdog" thread. A second call changes nothing.
void start_diagnostics(std::shared_ptr<ShellApp> app, const std::filesystem::path& log_dir);

}  // namespace lumaret::diagnostics
