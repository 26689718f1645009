#pragma once
// The shell's plugins, registered in this order: http, dialog, opener, updater, process,
// window-state.
#include <memory>

#include "shell/plugin.h"

namespace lumaret::shell {

std::unique_ptr<Plugin> make_http_plugin();
std::unique_ptr<Plugin> make_dialog_plugin();
std::unique_ptr<Plugin> make_opener_plugin();
std::unique_ptr<Plugin> make_updater_plugin();
std::unique_ptr<Plugin> make_process_plugin();

}  // namespace lumaret::shell
