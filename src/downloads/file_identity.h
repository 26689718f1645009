#pragma once
// Which file a path holds, as the file system tells it: the inode number and the birth time.
// A record's files are its own only while they are the very files it wrote, so a file that the
// user put at the same path later is told apart. Rename keeps both, so the partial file and
// the media file it becomes are one. The device number is left out: a removable drive gets
// another one when it is plugged in after another drive, and its downloads would stop being
// the program's.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/json.h"

namespace lumaret::downloads {

struct FileIdentity {
  std::uint64_t inode = 0;
  std::uint64_t born = 0;  // nanoseconds since 1970; 0 where the file system keeps no birth time

  auto operator<=>(const FileIdentity&) const = default;
};

// The open file's identity.
std::optional<FileIdentity> identity_of(int fd);
// The identity of the regular file at `path`, whose last part is not followed; none for
// nothing, a link, a folder or anything else.
std::optional<FileIdentity> regular_file_at(const std::filesystem::path& path);
// Whether anything at all (a link included) is at `path`.
bool something_at(const std::filesystem::path& path);

// {"inode": …, "born": …}; none for any other value.
Json identity_json(const FileIdentity& identity);
std::optional<FileIdentity> read_identity(const Json& value);

}  // namespace lumaret::downloads
