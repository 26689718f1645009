/*
 * Reads os-release files as KEY=value lines, strips the quoting and returns the version field.
 */
#include "platform/linux/os_release.h"

#include <fstream>
#include <map>

namespace lumaret::platform {
namespace {

// Values follow shell quoting: bare, or in double or single quotes; inside double quotes a
// backslash escapes the next character.
std::string unquote(const std::string& raw) {
  if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\'') || raw.back() != raw.front()) return raw;
  const char quote = raw.front();
  std::string value;
  for (size_t i = 1; i + 1 < raw.size(); ++i) {
    // The bound keeps the closing quote out of an escape: in "a\" the backslash is the last
    // character inside the quotes and stays as it is.
    if (quote == '"' && raw[i] == '\\' && i + 2 < raw.size()) ++i;
    value.push_back(raw[i]);
  }
  return value;
}

}  // namespace

std::string os_version(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) {
    std::ifstream in(file);
    if (!in) continue;
    std::map<std::string, std::string> fields;
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (line.starts_with('#') || eq == std::string::npos) continue;
      // A key that appears twice keeps its last value.
      fields[line.substr(0, eq)] = unquote(line.substr(eq + 1));
    }
    for (const char* key : {"VERSION_ID", "BUILD_ID"}) {
      if (auto it = fields.find(key); it != fields.end() && !it->second.empty()) return it->second;
    }
    // The first file that opens decides, even with neither key set.
    return "";
  }
  return "";
}

}  // namespace lumaret::platform
