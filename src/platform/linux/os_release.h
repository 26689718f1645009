#pragma once
// The operating system's version as os-release states it.
#include <filesystem>
#include <string>
#include <vector>

namespace lumaret::platform {

inline const std::vector<std::filesystem::path> kOsReleaseFiles = {"/etc/os-release", "/usr/lib/os-release"};

// VERSION_ID of the first file that exists ("12" on Debian 12), else its BUILD_ID (rolling
// distributions such as Arch: "rolling"), else the empty text.
std::string os_version(const std::vector<std::filesystem::path>& files = kOsReleaseFiles);

}  // namespace lumaret::platform
