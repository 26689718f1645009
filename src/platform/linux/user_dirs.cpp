/*
 * Scans user-dirs.dirs for the Videos entry and turns its quoted value into a path. HOME has to be
 * absolute, as it is both the base of "$HOME" values and the folder the result is compared with at
 * the end. A file that can't be opened yields no lines, and so no folder.
 */
#include "platform/linux/user_dirs.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace lumaret::platform {
namespace {

namespace fs = std::filesystem;

// An unset, empty or relative value counts as absent.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !fs::path(value).is_absolute()) return std::nullopt;
  return fs::path(value);
}

// A value is "$HOME/relative path" or an absolute path, in double quotes, with backslash
// escapes; anything else is not a folder.
std::optional<fs::path> folder_of(const std::string& raw, const fs::path& home) {
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
  std::string value;
  for (size_t i = 1; i + 1 < raw.size(); ++i) {
    // The last character before the closing quote is not taken as an escape, so in "a\" the
    // backslash stays in the value.
    if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
    value.push_back(raw[i]);
  }
  if (value.starts_with("$HOME")) {
    std::string rest = value.substr(5);
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    // "/Videos" loses its slash here: appended as an absolute path it would replace home.
    return home / fs::path(rest).relative_path();
  }
  if (!value.starts_with('/')) return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::optional<fs::path> videos_folder() {
  const auto home = absolute_env("HOME");
  if (!home) return std::nullopt;
  const fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  std::optional<fs::path> videos;
  std::string line;
  constexpr std::string_view kKey = "XDG_VIDEOS_DIR=";
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, kKey.size(), kKey) != 0) continue;
    auto end = line.find_last_not_of(" \t\r");
    // For XDG_VIDEOS_DIR="/v" the length is 18 + 1 - 0 - 15 = 4, quotes included. A later entry
    // that folder_of refuses clears an earlier good one.
    videos = folder_of(line.substr(start + kKey.size(), end + 1 - start - kKey.size()), *home);  // the last one counts
  }
  // "/home/me" and "/home/me/" name the same folder.
  auto same = [](const fs::path& p) { return (p / "").lexically_normal(); };
  if (videos && same(*videos) == same(*home)) return std::nullopt;
  return videos;
}

}  // namespace lumaret::platform
