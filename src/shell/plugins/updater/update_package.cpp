#include "shell/plugins/updater/update_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "shell/plugins/updater/minisign.h"

namespace lumaret::shell {
namespace {

namespace fs = std::filesystem;

// The entry's path inside the tree, with "./" and trailing "/" dropped; empty when it is
// absolute or has a ".." part.
fs::path inside_path(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  while (name.ends_with('/')) name.remove_suffix(1);
  if (name.empty() || name.starts_with('/')) return {};
  fs::path path(name);
  for (const fs::path& part : path) {
    if (part == ".." || part.empty()) return {};
  }
  return path.lexically_normal();
}

// A link target that, read from the link's folder, stays inside the tree.
bool link_stays_inside(const fs::path& link, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  int depth = 0;
  for (const fs::path& part : link.parent_path()) {
    if (part != ".") ++depth;
  }
  for (const fs::path& part : fs::path(target)) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

// Whether the link at `link` (a path inside `tree`), followed as the system would through the
// tree as it now lies on disk, stays inside it: every link met on the way is read, so a chain
// such as "y -> ." and "x -> y/.." is seen to leave. Past 40 links it counts as leaving.
bool link_resolves_inside(const fs::path& tree, const fs::path& link) {
  std::vector<std::string> at;  // the folder reached, as parts below the tree
  for (const fs::path& part : link.parent_path()) {
    if (part != "." && !part.empty()) at.push_back(part.string());
  }
  std::error_code ec;
  std::vector<std::string> pending;  // the parts still to walk, the next one last
  auto walk_after = [&](const fs::path& target) {
    std::vector<std::string> parts;
    for (const fs::path& part : target) parts.push_back(part.string());
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  const fs::path first = fs::read_symlink(tree / link, ec);
  if (ec || first.is_absolute()) return false;
  walk_after(first);
  for (int links = 1; !pending.empty();) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    fs::path here = tree;
    for (const std::string& p : at) here /= p;
    here /= part;
    if (fs::is_symlink(fs::symlink_status(here, ec))) {
      const fs::path target = fs::read_symlink(here, ec);
      if (ec || target.is_absolute() || ++links > 40) return false;
      walk_after(target);
    } else {
      at.push_back(std::move(part));
    }
  }
  return true;
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
  return s;
}

std::string staging_prefix(const fs::path& install) { return "." + install.filename().string() + ".update-"; }

// The prefix and the six letters or digits that mkdtemp puts in place of "XXXXXX".
bool is_staging_name(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
         std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Empties the folder open as `fd` (taken over and closed); folders are opened without following
// links, and a link is removed, never what it points to.
void empty_folder(int fd) {
  DIR* folder = fdopendir(fd);
  if (!folder) {
    close(fd);
    return;
  }
  const int at = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (fstatat(at, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (int sub = openat(at, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); sub >= 0) empty_folder(sub);
      unlinkat(at, entry->d_name, AT_REMOVEDIR);
    } else {
      unlinkat(at, entry->d_name, 0);
    }
  }
  closedir(folder);
}

}  // namespace

StagingFolder::StagingFolder(const fs::path& install) {
  std::string pattern = (install.parent_path() / (staging_prefix(install) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    throw UpdateError("Lumaret cannot write beside its install folder " + install.string() + ": " +
                      std::strerror(errno));
  }
  path_ = pattern;
  lock_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (lock_ < 0 || flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (lock_ >= 0) close(lock_);
    rmdir(path_.c_str());
    throw UpdateError("Lumaret cannot write beside its install folder " + install.string() + ": " + std::strerror(error));
  }
}

StagingFolder::~StagingFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (lock_ >= 0) close(lock_);
}

void remove_left_over_staging(const fs::path& install) {
  std::error_code ec;
  if (!fs::is_regular_file(install / kVersionFile, ec)) return;
  const int parent = open(install.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  std::vector<std::string> names;
  const std::string prefix = staging_prefix(install);
  for (fs::directory_iterator it(install.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (std::string name = it->path().filename().string(); is_staging_name(name, prefix)) names.push_back(name);
  }
  for (const std::string& name : names) {
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // Held by an update under way (this or another running copy): not left over.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      empty_folder(dup(fd));
      unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    }
    close(fd);
  }
  close(parent);
}

void check_install_tree(const fs::path& install) {
  std::error_code ec;
  if (!fs::is_regular_file(install / kVersionFile, ec)) {
    throw UpdateError("This copy of Lumaret was not installed from a package, so it cannot update itself.");
  }
}

void unpack_package(const fs::path& archive_file, const fs::path& staging) {
  // Entries are written under this absolute path (their own paths were checked to be relative);
  // without links in it, so that libarchive's link check along the whole path holds.
  std::error_code ec;
  const fs::path into = fs::canonical(staging, ec);
  if (ec) throw UpdateError("The update cannot be unpacked: " + ec.message());
  std::unique_ptr<struct archive, decltype(&archive_read_free)> in(archive_read_new(), archive_read_free);
  std::unique_ptr<struct archive, decltype(&archive_write_free)> out(archive_write_disk_new(), archive_write_free);
  if (!in || !out) throw UpdateError("The update cannot be unpacked: out of memory.");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_NO_OVERWRITE |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_filename(in.get(), archive_file.c_str(), 1 << 16) != ARCHIVE_OK) {
    throw UpdateError(std::string("The update package cannot be read: ") + archive_error_string(in.get()));
  }
  auto broken = [](struct archive* a) {
    const char* text = archive_error_string(a);
    return UpdateError(std::string("The update package cannot be unpacked: ") + (text ? text : "unknown error"));
  };
  bool any = false;
  std::vector<std::pair<fs::path, std::string>> links;  // each link's path inside, and its name
  for (;;) {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) throw broken(in.get());
    std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    if (name == "." || name == "./") continue;
    fs::path path = inside_path(name);
    const mode_t type = archive_entry_filetype(entry);
    bool allowed = !path.empty() && !archive_entry_hardlink(entry) &&
                   (type == AE_IFREG || type == AE_IFDIR ||
                    (type == AE_IFLNK && archive_entry_symlink(entry) &&
                     link_stays_inside(path, archive_entry_symlink(entry))));
    if (!allowed) throw UpdateError("The update package holds an entry that is not allowed: " + name);
    archive_entry_set_pathname(entry, (into / path).c_str());
    // No set-id bits, nothing writable by others.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) throw broken(out.get());
    if (type == AE_IFREG) {
      const void* block;
      size_t size;
      la_int64_t offset;
      while ((r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) throw broken(out.get());
      }
      if (r != ARCHIVE_EOF) throw broken(in.get());
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) throw broken(out.get());
    if (type == AE_IFLNK) links.emplace_back(path, name);
    any = true;
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) throw broken(out.get());
  if (!any) throw UpdateError("The update package is empty.");
  // Each link's text stayed inside; followed through the other links, it must still.
  for (const auto& [path, name] : links) {
    if (!link_resolves_inside(into, path)) throw UpdateError("The update package holds an entry that is not allowed: " + name);
  }
}

void check_unpacked_tree(const fs::path& tree, const std::string& executable, const Version& version) {
  struct stat program;
  if (lstat((tree / executable).c_str(), &program) != 0 || !S_ISREG(program.st_mode) || !(program.st_mode & S_IXUSR)) {
    throw UpdateError("The update package does not hold the program " + executable + ".");
  }
  std::error_code ec;
  if (!fs::is_regular_file(tree / kVersionFile, ec) || fs::is_symlink(tree / kVersionFile, ec)) {
    throw UpdateError("The update package does not say its version.");
  }
  std::string named = trimmed(read_all(tree / kVersionFile));
  auto parsed = Version::parse(named);
  if (!parsed || compare(*parsed, version) != 0) {
    throw UpdateError("The update package holds version " + named + ", not the version its manifest offers.");
  }
}

void swap_trees(const fs::path& a, const fs::path& b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    throw UpdateError("The new version cannot be put in place of " + b.string() + ": " + std::strerror(errno));
  }
}

}  // namespace lumaret::shell
