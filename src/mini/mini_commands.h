#pragma once
// Bodies of the mini-player commands; all run as tasks on runtime workers.
#include <string>

#include "app/outcome.h"
#include "app/shell_app.h"

namespace lumaret::mini {

Outcome mini_show(ShellApp& app, const std::string& corner);
Outcome mini_hide(ShellApp& app);
Outcome mini_drag_start(ShellApp& app);
Outcome mini_drag(ShellApp& app, double dx, double dy);
Outcome mini_snap(ShellApp& app, double vx, double vy);

}  // namespace lumaret::mini
