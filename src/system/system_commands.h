#pragma once
// Bodies of the small system commands. Each runs on the UI thread but save_url, which runs as
// a task on a runtime worker.
#include <cstdint>
#include <string>

#include "base/outcome.h"
#include "base/shell_app.h"

namespace lumaret::system {

Outcome app_info(ShellApp& app);
Outcome window_buttons(ShellApp& app, const std::string& window, bool visible);
Outcome secret_get(const std::string& key);
Outcome secret_set(const std::string& key, const std::string& value);
Outcome secret_delete(const std::string& key);
Outcome keep_awake(bool enabled);
Outcome disk_space(const std::string& path);
Outcome save_url(const std::string& url, const std::string& path);
Outcome dev_session(ShellApp& app);
Outcome debug_crash(ShellApp& app);
Outcome debug_freeze_ui(ShellApp& app, std::uint64_t seconds, bool until_recorded = false);

}  // namespace lumaret::system
