#pragma once
// The main window's event listener: keeps a shown mini player sized to the main window and
// in its corner, refits the video after every resize or scale change, and stops the playback of
// a page that is gone.
#include <memory>

#include "base/shell_app.h"

namespace lumaret {

// Runs on the UI thread for each event of the main window.
void on_main_window_event(ShellApp& app, const std::shared_ptr<ShellWindow>& main, WindowEvent event);

}  // namespace lumaret
