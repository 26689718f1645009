#include "downloads/file_identity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>

namespace lumaret::downloads {
namespace {

std::mutex filter_mutex;
FactsFilter facts_filter;

std::uint64_t nanoseconds(const struct statx_timestamp& t) {
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + t.tv_nsec;
}

// The facts of the open file `fd`, or, where `fd` is -1, of the file at `path` without its
// generation, which only an open file tells.
std::optional<FileFacts> facts_of(int fd, const char* path = "") {
  struct statx st {};
  const unsigned int wanted = STATX_TYPE | STATX_INO | STATX_BTIME | STATX_SIZE | STATX_MTIME;
  const int found = fd >= 0 ? ::statx(fd, "", AT_EMPTY_PATH, wanted, &st) : ::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, wanted, &st);
  if (found != 0) return std::nullopt;
  FileFacts facts;
  facts.inode = st.stx_ino;
  facts.regular = S_ISREG(st.stx_mode);
  if ((st.stx_mask & STATX_BTIME) && st.stx_btime.tv_sec > 0) facts.born = nanoseconds(st.stx_btime);
  // The kernel writes an int. A file system that answers 0 for every file (a FUSE daemon) tells
  // nothing, and a real generation of 0 only moves that file to the next fact.
  int generation = 0;
  if (fd >= 0 && facts.regular && ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0 && generation != 0) {
    facts.generation = static_cast<std::uint32_t>(generation);
  }
  facts.written = {st.stx_size, nanoseconds(st.stx_mtime)};
  std::lock_guard lock(filter_mutex);
  if (facts_filter) facts_filter(facts);
  return facts;
}

FileIdentity identity_from(const FileFacts& facts) {
  FileIdentity identity;
  identity.inode = facts.inode;
  if (facts.born) {
    identity.born = *facts.born;
  } else if (facts.generation) {
    identity.generation = facts.generation;
  } else {
    identity.written = facts.written;
  }
  return identity;
}

std::optional<std::uint64_t> whole_number(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace

std::optional<FileIdentity> identity_of(int fd) {
  auto facts = facts_of(fd);
  if (!facts) return std::nullopt;
  return identity_from(*facts);
}

std::optional<FileIdentity> regular_file_at(const std::filesystem::path& path) {
  // Looked at before it is opened: opening a device or a FIFO could act on it.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // A file the user may not read still has an identity, only without its generation.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0 && errno != EACCES) return std::nullopt;
  auto facts = facts_of(fd, path.c_str());
  if (fd >= 0) ::close(fd);
  if (!facts || !facts->regular) return std::nullopt;
  return identity_from(*facts);
}

bool something_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Json identity_json(const FileIdentity& identity) {
  Json json{{"inode", identity.inode}};
  if (identity.born != 0) json["born"] = identity.born;
  if (identity.generation) json["generation"] = *identity.generation;
  if (identity.written) {
    json["size"] = identity.written->size;
    json["modified"] = identity.written->modified;
  }
  return json;
}

std::optional<FileIdentity> read_identity(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto inode = whole_number(value, "inode");
  if (!inode) return std::nullopt;
  FileIdentity identity;
  identity.inode = *inode;
  if (auto born = whole_number(value, "born")) {
    identity.born = *born;
  } else if (value.contains("born")) {
    return std::nullopt;
  }
  if (identity.born == 0) {
    auto generation = whole_number(value, "generation");
    auto size = whole_number(value, "size"), modified = whole_number(value, "modified");
    if (generation && *generation != 0 && *generation <= std::numeric_limits<std::uint32_t>::max()) {
      identity.generation = static_cast<std::uint32_t>(*generation);
    } else if (size && modified) {
      identity.written = LastWrite{*size, *modified};
    } else {
      return std::nullopt;
    }
  }
  return identity;
}

void filter_file_facts(FactsFilter filter) {
  std::lock_guard lock(filter_mutex);
  facts_filter = std::move(filter);
}

}  // namespace lumaret::downloads
