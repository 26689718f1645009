#pragma once
// The shell's built-in plugins that the page uses: "window", "event" and "path".
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "shell/plugin.h"

namespace lumaret::shell {

class Shell;

std::unique_ptr<Plugin> make_window_plugin(Shell& shell);
std::unique_ptr<Plugin> make_event_plugin(Shell& shell);
std::unique_ptr<Plugin> make_path_plugin(Shell& shell);

// The resource-folder path for `path`, or the refusal text when it would leave the folder.
std::variant<std::filesystem::path, std::string> resolve_in_folder(const std::filesystem::path& folder,
                                                                    const std::string& path);

}  // namespace lumaret::shell
