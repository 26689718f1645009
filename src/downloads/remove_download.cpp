#include "downloads/remove_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <unordered_set>

#include "downloads/downloads.h"
#include "downloads/file_names.h"
#include "downloads/jobs.h"
#include "downloads/os_text.h"
#include "downloads/record_file.h"

namespace lumaret::downloads {
namespace {

namespace fs = std::filesystem;

constexpr auto kWorkerWait = std::chrono::seconds(10);

const Json* local_assets(const Json& meta) {
  if (!meta.is_object()) return nullptr;
  auto it = meta.find("localAssets");
  return it != meta.end() && it->is_object() ? &*it : nullptr;
}

// Artwork paths that records still in the list name.
std::unordered_set<std::string> artwork_in_use(Downloads& downloads) {
  std::unordered_set<std::string> in_use;
  std::lock_guard lock(downloads.items_mutex);
  for (const Item& item : downloads.items) {
    if (const Json* assets = local_assets(item.meta)) {
      for (const Json& path : *assets) {
        if (path.is_string()) in_use.insert(path.get<std::string>());
      }
    }
  }
  return in_use;
}

// The download folder a record's files were written into, as written and with its links
// resolved: of the folders ever handed over, the innermost one that holds the media file.
struct DownloadFolder {
  fs::path written;
  fs::path real;
};

std::optional<DownloadFolder> download_folder_of(Downloads& downloads, const fs::path& media) {
  std::optional<fs::path> found;
  for (const fs::path& folder : downloads.copy_folders_used()) {
    if (path_inside(folder, media) && (!found || path_inside(*found, folder))) found = folder;
  }
  if (!found) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(*found, ec);
  return DownloadFolder{*found, ec ? found->lexically_normal() : real};
}

bool at_or_inside(const fs::path& folder, const fs::path& path) { return path == folder || path_inside(folder, path); }

// The folder an open descriptor names, every link resolved.
fs::path real_path_of(int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
}

std::string not_removed(const fs::path& file, const std::string& why) {
  return "The download was not removed: " + file.string() + " " + why;
}

// Deletes the regular file at `file`, reached through a folder that, links resolved, lies in
// the download folder; the name itself is never followed. Anything else at that name (nothing,
// a link, a folder) is not the download's file and is left alone. With `dry_run` only says
// whether the file could go. Gives the sentence when a file of the download stays.
std::optional<std::string> delete_own_file(const std::optional<DownloadFolder>& root, const fs::path& file, bool dry_run) {
  const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;  // no folder, no file
  std::optional<std::string> refusal;
  struct stat st {};
  const std::string name = file.filename().string();
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    if (!root || !at_or_inside(root->real, real_path_of(dir))) {
      refusal = not_removed(file, "lies outside every download folder Lumaret has used, so it was not deleted.");
    } else if (!dry_run && ::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
      refusal = not_removed(file, "could not be deleted: " + os_text(errno) + ".");
    }
  }
  ::close(dir);
  return refusal;
}

// The media file and its partial file, the one or the other sentence when either stays.
std::optional<std::string> delete_media(Downloads& downloads, const Item& record, bool dry_run) {
  const fs::path media = fs::path(record.file_path).lexically_normal();
  const auto root = download_folder_of(downloads, media);
  for (const fs::path& file : {media, partial_path(media)}) {
    if (auto refusal = delete_own_file(root, file, dry_run)) return refusal;
  }
  return std::nullopt;
}

// Unshared artwork beside the media file, then the folders left empty, climbing no higher than
// the download folder. Artwork that stays is no reason to keep the record.
void delete_rest(Downloads& downloads, const Item& record) {
  const fs::path media = fs::path(record.file_path).lexically_normal();
  const auto root = download_folder_of(downloads, media);
  if (!root) return;
  if (const Json* assets = local_assets(record.meta)) {
    auto in_use = artwork_in_use(downloads);
    for (const Json& value : *assets) {
      if (!value.is_string() || in_use.contains(value.get<std::string>())) continue;
      fs::path artwork = fs::path(value.get<std::string>()).lexically_normal();
      if (artwork.parent_path() == media.parent_path()) delete_own_file(root, artwork, false);
    }
  }
  for (fs::path folder = media.parent_path(); path_inside(root->written, folder); folder = folder.parent_path()) {
    const int parent = ::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) break;
    const bool removed = at_or_inside(root->real, real_path_of(parent)) &&
                         ::unlinkat(parent, folder.filename().c_str(), AT_REMOVEDIR) == 0;
    ::close(parent);
    if (!removed) break;
  }
}

// A record whose files stayed goes back where it was, stopped, so the page still shows it.
void put_back(ShellApp& app, Item record, std::size_t place) {
  if (record.status == DownloadStatus::Queued || record.status == DownloadStatus::Downloading) {
    record.status = DownloadStatus::Paused;
  }
  record.speed = 0;
  if (auto snapshot = downloads_state(app).put_back(std::move(record), place)) emit_download(app, std::move(*snapshot));
}

}  // namespace

std::optional<std::string> remove_download(ShellApp& app, const std::string& id, bool delete_files) {
  Downloads& downloads = downloads_state(app);
  if (delete_files) {
    // Refused before anything is stopped or changed when the files could not go.
    if (auto record = downloads.find(id)) {
      if (auto refusal = delete_media(downloads, *record, /*dry_run=*/true)) return refusal;
    }
  }
  auto completion = cancel_job(app, id);
  std::size_t place = 0;
  auto removed = downloads.take(id, &place);
  if (removed && delete_files) {
    // A worker still writing would recreate what is deleted; wait for it, within reason.
    if (completion) completion->wait_until_closed(kWorkerWait);
    if (auto failure = delete_media(downloads, removed->item, /*dry_run=*/false)) {
      put_back(app, std::move(removed->item), place);
      save_downloads(app);
      return failure;
    }
    delete_rest(downloads, removed->item);
  }
  save_downloads(app);
  emit_download_removed(app, id, removed ? removed->change : downloads.next_change());
  return std::nullopt;
}

}  // namespace lumaret::downloads
