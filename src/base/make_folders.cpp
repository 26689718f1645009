#include "base/make_folders.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace lumaret {
namespace {

// O_PATH: a folder the user may enter but not list (mode 0711) can still be walked through.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

std::error_code os_error(int number) { return {number, std::generic_category()}; }

// Opens `name` inside `parent`, making it first when it is missing. -1 with errno on failure.
int open_or_make(int parent, const std::string& name) {
  int child = ::openat(parent, name.c_str(), kFolderFlags);
  if (child >= 0 || errno != ENOENT) return child;
  if (::mkdirat(parent, name.c_str(), 0777) != 0) {
    if (errno != EEXIST) return -1;
    // Made meanwhile by someone else, or a link whose target is missing: create_directories
    // calls the latter "File exists" too.
    child = ::openat(parent, name.c_str(), kFolderFlags);
    if (child < 0 && errno == ENOENT) errno = EEXIST;
    return child;
  }
  return ::openat(parent, name.c_str(), kFolderFlags);
}

}  // namespace

std::error_code make_folders(const std::filesystem::path& folder) {
  const std::string& text = folder.native();
  if (text.empty()) return os_error(EINVAL);
  if (text.size() >= PATH_MAX) return os_error(ENAMETOOLONG);

  int current = ::open(text.front() == '/' ? "/" : ".", kFolderFlags);
  if (current < 0) return os_error(errno);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find('/', start);
    if (stop == std::string::npos) stop = text.size();
    std::string_view name = std::string_view(text).substr(start, stop - start);
    start = stop + 1;
    if (name.empty() || name == ".") continue;
    int next = open_or_make(current, std::string(name));
    int failure = errno;
    ::close(current);
    if (next < 0) return os_error(failure);
    current = next;
  }
  ::close(current);
  return {};
}

}  // namespace lumaret
