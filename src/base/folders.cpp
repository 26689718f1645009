/*
 * Works out the folders from the environment and the running executable. Each base comes from
 * xdg_base, and under() adds the identifier and a tail, passing an empty base on as empty.
 */
#include "base/folders.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace lumaret {
namespace {

namespace fs = std::filesystem;

// $VAR when it is an absolute path, else $HOME/fallback when $HOME is absolute.
std::optional<fs::path> xdg_base(const char* var, const char* home_fallback) {
  // A relative or empty variable is treated as unset, so $HOME is tried next.
  if (const char* v = std::getenv(var); v && fs::path(v).is_absolute()) return fs::path(v);
  if (const char* home = std::getenv("HOME"); home && fs::path(home).is_absolute()) {
    return fs::path(home) / home_fallback;
  }
  return std::nullopt;
}

std::optional<fs::path> under(std::optional<fs::path> base, const char* tail) {
  if (!base) return std::nullopt;
  return *base / kIdentifier / tail;
}

}  // namespace

Folders Folders::resolve() {
  Folders f;
  f.data = under(xdg_base("XDG_DATA_HOME", ".local/share"), "");
  f.config = under(xdg_base("XDG_CONFIG_HOME", ".config"), "");
  f.cache = under(xdg_base("XDG_CACHE_HOME", ".cache"), "");
  f.log = under(xdg_base("XDG_STATE_HOME", ".local/state"), "logs");
  for (auto* p : {&f.data, &f.config, &f.cache}) {
    // Appending "" left a trailing slash: "/home/u/.config/tv.lumaret.desktop/" becomes the same
    // path without it.
    if (*p) *p = (*p)->parent_path();  // drop the empty tail
  }
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the working directory stands in.
  f.resource = ec ? fs::current_path() : exe.parent_path();
  return f;
}

}  // namespace lumaret
