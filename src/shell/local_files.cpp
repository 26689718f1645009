#include "shell/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

namespace lumaret::shell {
namespace {

namespace fs = std::filesystem;

// Gives -1 for anything but a hex digit, so callers test for >= 0; 'B' is lowered to 'b' and gives
// 11.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Compares whole path parts, so /data/ab is not inside /data/a. The folder itself does not count
// as inside: path must have a part left over.
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

}  // namespace

fs::path local_path_of(std::string_view uri) {
  constexpr std::string_view kPrefix = "asset://localhost/";
  if (uri.substr(0, kPrefix.size()) != kPrefix) return {};
  std::string_view encoded = uri.substr(kPrefix.size());
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  std::string decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    // A '%' without two hex digits after it is kept as it stands. "%2F" gives 2 * 16 + 15 = 47, a
    // '/'.
    if (encoded[i] == '%' && i + 2 < encoded.size() && hex(encoded[i + 1]) >= 0 && hex(encoded[i + 2]) >= 0) {
      decoded += static_cast<char>(hex(encoded[i + 1]) * 16 + hex(encoded[i + 2]));
      i += 2;
    } else {
      decoded += encoded[i];
    }
  }
  // A NUL would end the path early once it is passed on as a C string.
  if (decoded.empty() || decoded.find('\0') != std::string::npos) return {};
  if (decoded.front() != '/') decoded.insert(decoded.begin(), '/');
  return fs::path(decoded);
}

static bool in_any(const fs::path& real, std::span<const fs::path> folders) {
  for (const fs::path& folder : folders) {
    std::error_code ec;
    if (folder.empty()) continue;
    fs::path root = fs::canonical(folder, ec);
    if (!ec && inside(real, root)) return true;
  }
  return false;
}

// The descriptor as an answer: a regular file, read blocking again, with the path it really has.
static LocalFile served(int fd) {
  LocalFile out;
  std::error_code ec;
  fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  struct stat st {};
  if (ec || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    out.status = 403;
    return out;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  out.status = 200;
  out.fd = fd;
  out.real_path = std::move(real);
  return out;
}

LocalFile open_written_file(const fs::path& path, std::span<const downloads::FileIdentity> written) {
  LocalFile out;
  if (path.empty() || !path.is_absolute()) return out;
  // Opened without blocking so a FIFO cannot stall the UI thread.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    out.status = errno == ENOENT ? 404 : 403;
    return out;
  }
  auto identity = downloads::identity_of(fd);
  if (!identity || std::none_of(written.begin(), written.end(),
                                [&](const downloads::FileIdentity& kept) { return downloads::same_file(kept, *identity); })) {
    ::close(fd);
    out.status = 403;
    return out;
  }
  return served(fd);
}

LocalFile open_in_folders(const fs::path& path, std::span<const fs::path> folders) {
  LocalFile out;
  if (path.empty() || !path.is_absolute()) return out;
  std::error_code ec;
  // A path that cannot be resolved keeps the default status, 404.
  const fs::path resolved = fs::canonical(path, ec);
  if (ec) return out;
  if (!in_any(resolved, folders)) {
    out.status = 403;
    return out;
  }
  // Opened without blocking so a FIFO cannot stall the UI thread; reads block again below.
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    out.status = errno == ENOENT ? 404 : 403;
    return out;
  }
  // O_NOFOLLOW guards only the last part of the path. A folder above it may have become a link
  // since canonical(), so the descriptor's own path is checked again.
  const fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec || !in_any(real, folders)) {
    ::close(fd);
    out.status = 403;
    return out;
  }
  return served(fd);
}

}  // namespace lumaret::shell
