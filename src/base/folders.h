#pragma once
// The application's folders. Resolving them creates nothing; a folder whose base cannot be
// found (no XDG variable and no absolute $HOME) stays empty and each caller says what then.
#include <filesystem>
#include <optional>

namespace lumaret {

inline constexpr const char* kIdentifier = "tv.lumaret.desktop";

struct Folders {
  std::optional<std::filesystem::path> data;    // downloads.json, app_info's dataDir
  std::optional<std::filesystem::path> config;  // .window-state.json
  std::optional<std::filesystem::path> cache;   // libmpv's shader cache, .cookies, web cache
  std::optional<std::filesystem::path> log;     // diagnostics.log and dumps
  std::filesystem::path resource;               // the executable's folder

  // Reads the XDG variables and $HOME of this process.
  static Folders resolve();
};

}  // namespace lumaret
