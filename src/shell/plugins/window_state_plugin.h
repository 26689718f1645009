#pragma once
// The window-state plugin: restores a window's saved state when the window is created and
// saves every tracked window's state at exit, in ".window-state.json" of the config folder.
#include <memory>

#include "shell/plugin.h"

namespace lumaret::shell {

// `flags`: what is restored (StateFlags bits).
std::unique_ptr<Plugin> make_window_state_plugin(unsigned flags);

}  // namespace lumaret::shell
