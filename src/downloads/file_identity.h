#pragma once
// Which file a path holds, as the file system tells it. A record's files are its own only while
// they are the very files it wrote, so a file that the user put at the same path later is told
// apart, also when the file system gave it the inode number the deleted one had (ext4 hands a
// freed number to the next file at once). The inode number is therefore never enough on its
// own: beside it stands the first of these that the file system keeps, a fact that a new file
// at a freed inode does not share:
// - the birth time;
// - else the inode's generation, which the file system draws anew for every new file (ext4
//   made with 128-byte inodes keeps no birth time, but a generation);
// - else the size and modification time after the program's last write to the file (network
//   mounts, FAT), so the writers take the identity again after they last wrote.
// Rename keeps all of them, so the partial file and the media file it becomes are one. The
// device number is left out: a removable drive gets another one when it is plugged in after
// another drive, and its downloads would stop being the program's.
// Some file systems do not keep inode numbers at all: FAT and exFAT number their files anew as
// they are looked up (exfat-fuse by lookup order since the mount, so one file reads 3, then 9 once
// the kernel dropped it from its cache, then 4 after a remount). There the number is not
// compared, and the file is told by what the drive keeps: its birth time, else its size, its
// modification time and the digest of its last bytes, which must all agree.
// FAT keeps local times without their offset: the kernel reads them with its own time-zone
// offset (changed with the time zone, by hand or while travelling, and set at boot where the
// hardware clock keeps local time), a FUSE FAT driver with the zone it was started in. After such
// a change every time on the drive (the birth time the kernel reports since 6.0, the modification
// time) reads a whole number of quarter hours earlier or later, so there a birth time at such a
// distance, or a modification time where the size and the last bytes agree, is still the file's.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/json.h"

namespace lumaret::downloads {

struct LastWrite {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // nanoseconds since 1970
  // A digest of the file's last bytes (up to `kTailBytes`) before `size`, where it could be read:
  // two files of the same size and time with other bytes are other files (`same_file`), and a
  // file that grew since these facts were taken still begins with the bytes they saw
  // (`continues`).
  std::optional<std::uint64_t> tail;

  bool operator==(const LastWrite&) const = default;
};

inline constexpr std::uint64_t kTailBytes = 4096;

struct FileIdentity {
  std::uint64_t inode = 0;
  std::uint64_t born = 0;  // nanoseconds since 1970; 0 where the file system keeps no birth time
  std::optional<std::uint32_t> generation;  // only without a birth time
  std::optional<LastWrite> written;          // only without a birth time and a generation
  // Whether the file system the file was found on keeps its inode numbers, and whether it may
  // keep local times. Not saved: they are facts of the drive as it is now, and only a found
  // file's count (`same_file`).
  bool numbers_kept = true;
  bool local_times = false;

  bool operator==(const FileIdentity&) const = default;
};

// Whether `found`, an identity just taken of a file, is the file the program knew as `kept`.
// The inode number counts only where the drive of `found` keeps numbers, or where the digest of
// the last bytes is missing on either side; the digest wherever both identities hold one. Where
// the drive may keep local times, the birth times, or the modification times where both digests
// are there and agree, may differ by whole quarter hours, up to the 26 hours between the
// farthest time zones.
bool same_file(const FileIdentity& kept, const FileIdentity& found);

// The open file's identity.
std::optional<FileIdentity> identity_of(int fd);
// The identity of the regular file at `path`, whose last part is not followed; none for
// nothing, a link, a folder or anything else.
std::optional<FileIdentity> regular_file_at(const std::filesystem::path& path);
// Whether anything at all (a link included) is at `path`.
bool something_at(const std::filesystem::path& path);

// How the regular file at `path` stands to `written`, an identity of the size-and-time kind taken
// of a file that the program went on writing after it (a partial file whose process ended
// without closing it in order). Where the drive keeps no inode numbers, any file there may be it.
enum class Continuation {
  No,        // another file: another inode, or its bytes up to that size differ
  Yes,       // the same file, grown: its first `written` size bytes are the ones seen then
  Unknown,   // the same inode, but nothing left to compare (it shrank, or no digest was kept)
};
Continuation continues(const std::filesystem::path& path, const FileIdentity& written);

// {"inode": …, and "born", "generation" or "size" and "modified"}. An identity of an earlier
// version that holds nothing but the inode number reads as none: nothing tells its file from a
// new one at the same inode. An identity without "born" is passed over by the earlier version,
// which would take the inode number alone for the file.
Json identity_json(const FileIdentity& identity);
std::optional<FileIdentity> read_identity(const Json& value);

// What the file system tells of an open file. Tests change it to play a file system that keeps
// fewer facts, or that hands a freed inode number to the next file.
struct FileFacts {
  std::uint64_t inode = 0;
  bool regular = false;
  std::optional<std::uint64_t> born;
  std::optional<std::uint32_t> generation;
  LastWrite written;
  bool numbers_kept = true;
  bool local_times = false;
};
using FactsFilter = std::function<void(FileFacts&)>;
// Every identity read from now on goes through `filter`; an empty one reads the file system as
// it is.
void filter_file_facts(FactsFilter filter);

}  // namespace lumaret::downloads
