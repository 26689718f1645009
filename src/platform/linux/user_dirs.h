#pragma once
// The user's Videos folder as the XDG user-directories file names it.
#include <filesystem>
#include <optional>

namespace lumaret::platform {

// Reads $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs) anew on each call.
// None when the file names no Videos folder, or names the home folder itself (the user's way
// of turning the folder off).
std::optional<std::filesystem::path> videos_folder();

}  // namespace lumaret::platform
