#include "downloads/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace lumaret::downloads {
namespace {

std::optional<FileIdentity> from_statx(int dir, const char* name, int flags, bool regular_only) {
  struct statx st {};
  if (::statx(dir, name, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
  if (regular_only && !S_ISREG(st.stx_mode)) return std::nullopt;
  FileIdentity identity{st.stx_ino, 0};
  if ((st.stx_mask & STATX_BTIME) && st.stx_btime.tv_sec > 0) {
    identity.born = static_cast<std::uint64_t>(st.stx_btime.tv_sec) * 1'000'000'000u + st.stx_btime.tv_nsec;
  }
  return identity;
}

}  // namespace

std::optional<FileIdentity> identity_of(int fd) { return from_statx(fd, "", AT_EMPTY_PATH, false); }

std::optional<FileIdentity> regular_file_at(const std::filesystem::path& path) {
  return from_statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, true);
}

bool something_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Json identity_json(const FileIdentity& identity) { return Json{{"born", identity.born}, {"inode", identity.inode}}; }

std::optional<FileIdentity> read_identity(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto inode = value.find("inode"), born = value.find("born");
  if (inode == value.end() || born == value.end() || !inode->is_number_unsigned() || !born->is_number_unsigned()) {
    return std::nullopt;
  }
  return FileIdentity{inode->get<std::uint64_t>(), born->get<std::uint64_t>()};
}

}  // namespace lumaret::downloads
