#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "platform/linux/os_error.h"
#include "system/system_commands.h"

namespace lumaret::system {

// The folder may not exist yet, so the volume is the one of the nearest part of the path that
// does exist; a path with no existing part ends at its root (or at "", which fails below).
Outcome disk_space(const std::string& path) {
  std::filesystem::path current(path);
  struct stat info;
  while (::stat(current.c_str(), &info) != 0) {
    auto parent = current.parent_path();
    if (parent == current) break;
    current = std::move(parent);
  }
  struct statvfs volume;
  if (::statvfs(current.c_str(), &volume) != 0) return Outcome::fail(platform::os_error_text(errno));
  const std::uint64_t unit = volume.f_frsize;
  OrderedJson answer;
  answer["free"] = unit * volume.f_bavail;
  answer["total"] = unit * volume.f_blocks;
  return Outcome::ok_ordered(std::move(answer));
}

}  // namespace lumaret::system
