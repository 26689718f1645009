#pragma once
// The local-file scheme's rule: a file is served only when, with every symbolic link
// resolved, it lies inside one of the allowed folders, or when the program itself wrote it
// under that very path and it is still the file written (a download's media and artwork,
// wherever the download folder was).
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "downloads/file_identity.h"

namespace lumaret::shell {

struct LocalFile {
  int status = 404;  // 200 with an open descriptor, 403 outside the folders, 404 missing
  int fd = -1;       // owned by the caller when status is 200
  std::filesystem::path real_path;
};

// The absolute path an asset://localhost/ address names (its percent-encoded path); empty
// when the address is not one.
std::filesystem::path local_path_of(std::string_view uri);

// Opens the file and checks the path it really has (read back from the open descriptor, so
// a link swapped in after the check cannot redirect the read) against the folders.
LocalFile open_in_folders(const std::filesystem::path& path, std::span<const std::filesystem::path> folders);

// Opens a file the program wrote at `path`: a regular file, its last part not a link (a link put
// in its place later leads elsewhere), and one of the files written there, as `written` tells
// (one put in their place later is somebody else's).
LocalFile open_written_file(const std::filesystem::path& path, std::span<const downloads::FileIdentity> written);

}  // namespace lumaret::shell
