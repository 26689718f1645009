#pragma once
// The Linux package (docs/updates.md): a .tar.gz of the whole install tree, unpacked into a
// staging folder beside the install and swapped in by one rename.
#include <filesystem>
#include <string>

#include "shell/plugins/updater/semver.h"

namespace lumaret::shell {

// Marks an install tree and names its version; every package carries it.
inline constexpr const char* kVersionFile = ".lumaret-version";

// A private folder beside `install` (same file system, so the swap is one rename),
// ".<install>.update-XXXXXX", removed with everything in it when this goes away. It is locked
// while it lives, so that another copy's start leaves it alone.
class StagingFolder {
 public:
  explicit StagingFolder(const std::filesystem::path& install);
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int lock_ = -1;
};

// Removes the staging folders that updates cut short (a crash, a power cut) left beside
// `install`: only folders named as StagingFolder names them, owned by this user and not locked
// by a running update, without following any link. Does nothing unless `install` is a tree
// that a package installed.
void remove_left_over_staging(const std::filesystem::path& install);

// Throws UpdateError unless `install` is a tree that a package installed (it has kVersionFile).
void check_install_tree(const std::filesystem::path& install);

// Unpacks regular files, folders and symbolic links that stay inside `into`; any other entry,
// or one whose path or link leaves `into`, stops the unpacking with UpdateError.
void unpack_package(const std::filesystem::path& archive, const std::filesystem::path& into);

// Throws UpdateError unless `tree` holds the program `executable` and names `version`.
void check_unpacked_tree(const std::filesystem::path& tree, const std::string& executable, const Version& version);

// Exchanges the two folders in one step (renameat2 with RENAME_EXCHANGE).
void swap_trees(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace lumaret::shell
