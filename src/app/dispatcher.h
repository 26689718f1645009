#pragma once
// The command dispatcher: routes the page's 29 named commands to their bodies.
#include "base/command_call.h"

namespace lumaret {

// Gives true when the name is one of the program's commands: the call is then answered (before
// returning for a command that runs on the UI thread, later by its task for the others). Gives
// false, with the call unanswered, for any other name; the shell then rejects it.
bool invoke_handler(CommandCall& call);

}  // namespace lumaret
