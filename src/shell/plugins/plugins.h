#pragma once
// The shell's plugins, registered in this order: http, dialog, opener, updater, process,
// window-state.
#include <functional>
#include <memory>

#include "base/shell_app.h"
#include "shell/plugin.h"
#include "shell/plugins/updater/updater_settings.h"

namespace lumaret::shell {

std::unique_ptr<Plugin> make_http_plugin();
// Forgets the HTTP bridge's cookies, in memory and on disk. Call on the UI thread.
void forget_http_cookies(const ShellApp& app);
std::unique_ptr<Plugin> make_dialog_plugin();
std::unique_ptr<Plugin> make_opener_plugin();
// Reads its settings anew for every call (the configuration is built after the plugins).
std::unique_ptr<Plugin> make_updater_plugin(std::function<UpdaterSettings()> settings);
std::unique_ptr<Plugin> make_process_plugin();

}  // namespace lumaret::shell
