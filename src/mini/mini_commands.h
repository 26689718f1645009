#pragma once
// Bodies of the mini-player commands; all run as tasks on runtime workers.
#include <string>

#include "base/outcome.h"
#include "base/shell_app.h"

namespace lumaret::mini {

Outcome mini_show(ShellApp& app, const std::string& corner);
Outcome mini_hide(ShellApp& app);
Outcome mini_drag_start(ShellApp& app);
Outcome mini_drag(ShellApp& app, double dx, double dy);
Outcome mini_snap(ShellApp& app, double vx, double vy);

// Moves the mini player so its client area's top-left corner lands on the physical point,
// taking off the position correction. Call on the UI thread.
void set_mini_position(ShellApp& app, ShellWindow& mini, Point p);

}  // namespace lumaret::mini
