#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/linux/os_error.h"
#include "system/system_commands.h"

namespace lumaret::system {
namespace {

// Drops the last name of the path as parent_path() does ("/a/b" -> "/a", "/a" -> "/", "a" -> "")
// on the text itself, so a path of many thousand names is climbed in linear time. False once
// nothing is left to drop.
bool drop_last_name(std::string& path) {
  const size_t name_end = path.find_last_not_of('/');
  if (name_end == std::string::npos) return false;  // "" or only separators
  if (name_end + 1 < path.size()) {                 // "/a/b/" -> "/a/b", as parent_path() does
    path.resize(name_end + 1);
    return true;
  }
  const size_t separator = path.find_last_of('/', name_end);
  if (separator == std::string::npos) {
    path.clear();
    return true;
  }
  const size_t parent_end = path.find_last_not_of('/', separator);
  path.resize(parent_end == std::string::npos ? 1 : parent_end + 1);
  return true;
}

}  // namespace

// The folder may not exist yet, so the volume is the one of the nearest part of the path that
// does exist; a path with no existing part ends at its root (or at "", which fails below). A
// path the system cannot take whole (PATH_MAX) names nothing that exists, so is not asked about.
Outcome disk_space(const std::string& path) {
  std::string current = path;
  struct stat info;
  while ((current.size() >= PATH_MAX || ::stat(current.c_str(), &info) != 0) && drop_last_name(current)) {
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
