#include "downloads/remove_download.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <unordered_set>

#include "downloads/downloads.h"
#include "downloads/file_names.h"
#include "downloads/jobs.h"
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

// The download folder the file was downloaded into: of the folders handed over in this run,
// the innermost one that holds it (the folder may have changed since the download started).
std::optional<fs::path> download_folder_of(Downloads& downloads, const fs::path& media) {
  std::optional<fs::path> found;
  for (const fs::path& folder : downloads.copy_folders_used()) {
    if (path_inside(folder, media) && (!found || path_inside(*found, folder))) found = folder;
  }
  return found;
}

// Only the record's own files, and only inside the download folder it was downloaded into: the
// media file, its partial file, and unshared artwork beside the media file. Then the folders
// left empty, climbing no higher than that download folder.
void delete_files_of(Downloads& downloads, const Item& record) {
  fs::path media = fs::path(record.file_path).lexically_normal();
  auto download_folder = download_folder_of(downloads, media);
  if (!download_folder) return;
  ::unlink(media.c_str());
  ::unlink(partial_path(media).c_str());
  if (const Json* assets = local_assets(record.meta)) {
    auto in_use = artwork_in_use(downloads);
    for (const Json& value : *assets) {
      if (!value.is_string() || in_use.contains(value.get<std::string>())) continue;
      fs::path artwork = fs::path(value.get<std::string>()).lexically_normal();
      if (artwork.parent_path() == media.parent_path()) ::unlink(artwork.c_str());
    }
  }
  for (fs::path folder = media.parent_path(); path_inside(*download_folder, folder); folder = folder.parent_path()) {
    if (::rmdir(folder.c_str()) != 0) break;
  }
}

}  // namespace

void remove_download(ShellApp& app, const std::string& id, bool delete_files) {
  Downloads& downloads = downloads_state(app);
  auto completion = cancel_job(app, id);
  auto removed = downloads.take(id);
  if (removed && delete_files) {
    // A worker still writing would recreate what is deleted; wait for it, within reason.
    if (completion) completion->wait_until_closed(kWorkerWait);
    delete_files_of(downloads, removed->item);
  }
  save_downloads(app);
  emit_download_removed(app, id, removed ? removed->change : downloads.next_change());
}

}  // namespace lumaret::downloads
