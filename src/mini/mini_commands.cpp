#include "mini/mini_commands.h"

#include "app/not_built.h"

namespace lumaret::mini {

Outcome mini_show(ShellApp&, const std::string&) { return not_built("mini_show"); }
Outcome mini_hide(ShellApp&) { return not_built("mini_hide"); }
Outcome mini_drag_start(ShellApp&) { return not_built("mini_drag_start"); }
Outcome mini_drag(ShellApp&, double, double) { return not_built("mini_drag"); }
Outcome mini_snap(ShellApp&, double, double) { return not_built("mini_snap"); }

}  // namespace lumaret::mini
