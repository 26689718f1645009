#include "downloads/file_identity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>

namespace lumaret::downloads {
namespace {

std::mutex filter_mutex;
FactsFilter facts_filter;

constexpr long kFatMagic = 0x4d44;         // msdos and vfat
constexpr long kExfatMagic = 0x2011BAB0;   // the kernel's exFAT
constexpr long kFuseMagic = 0x65735546;    // every FUSE mount

constexpr std::uint64_t kQuarterHour = 15ull * 60 * 1'000'000'000;
constexpr std::uint64_t kWidestZoneGap = 26ull * 60 * 60 * 1'000'000'000;  // UTC-12 to UTC+14

struct DriveKind {
  bool numbers_kept;
  bool local_times;
};

// What the file system of the open file `fd` (or, where `fd` is -1, of `path`) keeps. FAT and
// exFAT keep no inode numbers and number files as they are looked up. FAT keeps local times;
// exFAT keeps their offset beside them and NTFS keeps UTC, so their times do not move with the
// time zone. A FUSE mount shows the kernel nothing of its kind (exfat-fuse and ntfs-3g both read
// "fuseblk", bindfs "fuse", and a FUSE FAT driver no differently), and its daemon may number files
// as it likes and keep local times, so none is trusted to keep numbers or UTC. Where the file
// system cannot be asked, the numbers are not trusted either; its times are, as nothing says they
// moved.
DriveKind drive_kind(int fd, const char* path) {
  struct statfs info {};
  if ((fd >= 0 ? ::fstatfs(fd, &info) : ::statfs(path, &info)) != 0) return {false, false};
  const auto type = static_cast<long>(info.f_type);
  return {type != kFatMagic && type != kExfatMagic && type != kFuseMagic, type == kFatMagic || type == kFuseMagic};
}

// Whether two times may be one time of a file read under two time-zone offsets: a whole number
// of quarter hours apart (every offset in use is one), no farther than the widest gap between two
// zones.
bool moved_by_time_zone(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t apart = a > b ? a - b : b - a;
  return apart % kQuarterHour == 0 && apart <= kWidestZoneGap;
}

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
  // The request is declared with a long, and a FUSE file system hands the kernel a buffer of the
  // declared size, which it copies back whole even when the call fails; ext4 fills only the
  // first four bytes. So the buffer is a long, zeroed, read only when the call succeeds. A file
  // system that answers 0 for every file tells nothing, and a real generation of 0 only moves
  // that file to the next fact.
  long generation = 0;
  if (fd >= 0 && facts.regular && ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0 &&
      static_cast<std::uint32_t>(generation) != 0) {
    facts.generation = static_cast<std::uint32_t>(generation);
  }
  facts.written = {st.stx_size, nanoseconds(st.stx_mtime)};
  const DriveKind drive = drive_kind(fd, path);
  facts.numbers_kept = drive.numbers_kept;
  facts.local_times = drive.local_times;
  std::lock_guard lock(filter_mutex);
  if (facts_filter) facts_filter(facts);
  return facts;
}

// FNV-1a over the up to `kTailBytes` bytes before `end` of the file open for reading as `fd`;
// none when they cannot all be read.
std::optional<std::uint64_t> tail_digest(int fd, std::uint64_t end) {
  const std::uint64_t start = end > kTailBytes ? end - kTailBytes : 0;
  char bytes[kTailBytes];
  std::size_t got = 0;
  while (got < end - start) {
    const ssize_t n = ::pread(fd, bytes + got, end - start - got, static_cast<off_t>(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  std::uint64_t digest = 14695981039346656037ull;
  for (std::size_t i = 0; i < got; ++i) {
    digest = (digest ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
  }
  return digest;
}

// Where only the size and the time tell the file, the digest of its last bytes goes with them,
// when `fd` can be read.
FileIdentity identity_from(const FileFacts& facts, int fd) {
  FileIdentity identity;
  identity.inode = facts.inode;
  identity.numbers_kept = facts.numbers_kept;
  identity.local_times = facts.local_times;
  if (facts.born) {
    identity.born = *facts.born;
  } else if (facts.generation) {
    identity.generation = facts.generation;
  } else {
    identity.written = facts.written;
    if (fd >= 0) identity.written->tail = tail_digest(fd, facts.written.size);
  }
  return identity;
}

std::optional<std::uint64_t> whole_number(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace

bool same_file(const FileIdentity& kept, const FileIdentity& found) {
  const bool by_number = found.numbers_kept;
  if (by_number && kept.inode != found.inode) return false;
  // A birth time kept as a local time, read under another offset.
  const bool born_moved = found.local_times && kept.born != 0 && found.born != 0 && moved_by_time_zone(kept.born, found.born);
  if ((kept.born != found.born && !born_moved) || kept.generation != found.generation) return false;
  if (kept.written.has_value() != found.written.has_value()) return false;
  if (!kept.written) return true;  // a birth time or a generation, equal
  const LastWrite &then = *kept.written, &now = *found.written;
  if (then.size != now.size) return false;
  if (then.modified != now.modified) {
    // The same bytes at the end, read under another time-zone offset.
    return found.local_times && then.tail && now.tail && *then.tail == *now.tail &&
           moved_by_time_zone(then.modified, now.modified);
  }
  if (then.tail && now.tail) return *then.tail == *now.tail;
  // Without both digests (an artwork file saved by an earlier version, a file this user may not
  // read) only the inode number tells the user's file of the same size and time from the
  // program's, also where the drive may number files anew.
  return kept.inode == found.inode;
}

std::optional<FileIdentity> identity_of(int fd) {
  auto facts = facts_of(fd);
  if (!facts) return std::nullopt;
  return identity_from(*facts, fd);
}

std::optional<FileIdentity> regular_file_at(const std::filesystem::path& path) {
  // Looked at before it is opened: opening a device or a FIFO could act on it.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // A file the user may not read still has an identity, only without its generation.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0 && errno != EACCES) return std::nullopt;
  auto facts = facts_of(fd, path.c_str());
  std::optional<FileIdentity> identity;
  if (facts && facts->regular) identity = identity_from(*facts, fd);
  if (fd >= 0) ::close(fd);
  return identity;
}

Continuation continues(const std::filesystem::path& path, const FileIdentity& written) {
  if (!written.written) return Continuation::No;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Continuation::No;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Continuation::No;
  auto facts = facts_of(fd);
  Continuation found = Continuation::No;
  const bool same_inode = facts && (!facts->numbers_kept || facts->inode == written.inode);
  if (facts && facts->regular && same_inode && !facts->born && !facts->generation) {
    // An empty file's digest is the same for every file, so it proves nothing.
    const LastWrite& then = *written.written;
    if (!then.tail || then.size == 0 || facts->written.size < then.size) {
      found = Continuation::Unknown;
    } else {
      found = tail_digest(fd, then.size) == then.tail ? Continuation::Yes : Continuation::No;
    }
  }
  ::close(fd);
  return found;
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
    if (identity.written->tail) json["tail"] = *identity.written->tail;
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
      identity.written = LastWrite{*size, *modified, whole_number(value, "tail")};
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
