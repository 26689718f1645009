#pragma once
// The application's one-time setup hook, run on the UI thread once the main window exists.
#include <memory>

#include "base/shell_app.h"

namespace lumaret {

// Turns diagnostics on when the log folder can be made, loads the download records, and
// attaches the main window's event listener from the loop's next turn on.
void setup(std::shared_ptr<ShellApp> app);

}  // namespace lumaret
