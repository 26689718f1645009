/*
 * Captures how this process was started and later executes that image in its place.
 * current_process_image reads the file name and arguments from /proc/self; replace_process marks
 * the descriptors and calls execv.
 */
#include "platform/linux/process_image.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace lumaret::platform {
namespace {

namespace fs = std::filesystem;

std::string executable_name() {
  std::error_code ec;
  std::string target = fs::read_symlink("/proc/self/exe", ec).filename().string();
  // The file was replaced while running: the link names the old one as "… (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.erase(target.size() - kDeleted.size());
  return target;
}

std::vector<std::string> arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  // Each argument ends in a NUL, so an empty one between two NULs is kept as an empty string.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

void close_inherited_descriptors() {
  // Descriptors are marked close-on-exec, not closed at once, so they still work if execv fails.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: mark each open descriptor one by one.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    // "." and ".." convert to 0 and fall out with the standard three; the listing's own descriptor
    // is closed below.
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

ProcessImage current_process_image(const fs::path& folder) {
  return ProcessImage{folder / executable_name(), arguments()};
}

int replace_process(const ProcessImage& image) {
  // The pointers borrow from image.args, which must stay alive until execv; the null marks the
  // end.
  std::vector<char*> argv;
  for (const std::string& arg : image.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  close_inherited_descriptors();
  ::execv(image.executable.c_str(), argv.data());
  return errno;
}

}  // namespace lumaret::platform
