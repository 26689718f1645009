#pragma once
// Creates a folder and every missing folder above it, as std::filesystem::create_directories does
// (symbolic links on the way are followed, an existing folder is success), but by walking down
// with folder descriptors: each level is made and opened by its own name, so the cost is linear
// in the depth where create_directories hands the kernel the whole path again for every level
// (and libstdc++ refuses more than 1,000 missing levels). A path of PATH_MAX bytes or more is
// refused before anything is made, as nothing could open what would be made.
#include <filesystem>
#include <system_error>

namespace lumaret {

// Empty on success; otherwise the system's error (generic category): ENOTDIR for a file in the
// way, EEXIST for a dangling link, EACCES, ENAMETOOLONG, EINVAL for an empty path.
std::error_code make_folders(const std::filesystem::path& folder);

}  // namespace lumaret
