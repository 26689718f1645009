#include "downloads/remove_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "downloads/downloads.h"
#include "downloads/file_names.h"
#include "downloads/jobs.h"
#include "downloads/os_text.h"
#include "downloads/record_file.h"

namespace lumaret::downloads {
namespace {

namespace fs = std::filesystem;

constexpr auto kWorkerWait = std::chrono::seconds(10);

// The files that the other records in the list wrote, by path. The record itself is left out: it
// is still listed while the removal checks, before anything stops, whether its files can go.
using WrittenFiles = std::vector<std::pair<fs::path, FileIdentity>>;

WrittenFiles written_by_others(Downloads& downloads, const std::string& id) {
  WrittenFiles written;
  std::lock_guard lock(downloads.items_mutex);
  for (const Item& item : downloads.items) {
    if (item.id == id || !item.own_files) continue;
    for (const auto& [path, identity] : *item.own_files) written.emplace_back(fs::path(path).lexically_normal(), identity);
  }
  return written;
}

// Whether the file found at `path` is one another record wrote. Where the drive numbers files
// anew, two files of the same bytes and time (one show's poster fetched for two episodes) are
// told apart by their paths only.
bool written_by(const WrittenFiles& others, const std::string& path, const FileIdentity& found) {
  const fs::path at = fs::path(path).lexically_normal();
  return std::ranges::any_of(others, [&](const auto& other) {
    return (found.numbers_kept || other.first == at) && same_file(other.second, found);
  });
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

// What is at one of the record's paths; at its partial path, perhaps a file the record cannot
// tell from its own.
enum class Found { Nothing, Own, Others, Foreign, Unknown };

Found what_is_at(const Item& record, const std::string& path, const WrittenFiles& others) {
  if (!something_at(path)) return Found::Nothing;
  auto identity = regular_file_at(path);
  if (identity && written_by(others, path, *identity)) return Found::Others;
  if (identity && owns(record, path, *identity)) return Found::Own;
  const FileIdentity* partial = path == partial_path(record.file_path).string() ? partial_written(record) : nullptr;
  return partial && continues(path, *partial) == Continuation::Unknown ? Found::Unknown : Found::Foreign;
}

// Deletes the record's own regular file at `file`, reached through a folder that, links
// resolved, lies in the download folder; the name itself is never followed. With `dry_run`
// only says whether the file could go. Gives the sentence when the file stays.
std::optional<std::string> delete_own_file(Downloads& downloads, const Item& record, const fs::path& file, bool dry_run) {
  const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;  // no folder, no file
  std::optional<std::string> refusal;
  const std::string name = file.filename().string();
  auto identity = regular_file_at(file);
  const auto root = download_folder_of(downloads, file);
  if (identity && owns(record, file.string(), *identity)) {
    if (!root || !at_or_inside(root->real, real_path_of(dir))) {
      refusal = not_removed(file, "lies outside every download folder Lumaret has used, so it was not deleted.");
    } else if (!dry_run && ::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
      refusal = not_removed(file, "could not be deleted: " + os_text(errno) + ".");
    }
  }
  ::close(dir);
  return refusal;
}

// Every path the record names or wrote: its media and partial files first, then its artwork and
// the files an earlier start of it wrote elsewhere.
std::vector<std::string> paths_of(const Item& record) {
  std::vector<std::string> paths{fs::path(record.file_path).lexically_normal().string()};
  paths.push_back(partial_path(paths.front()).string());
  for (std::string& artwork : artwork_paths_of(record)) paths.push_back(std::move(artwork));
  if (record.own_files) {
    for (const auto& [path, identity] : *record.own_files) paths.push_back(path);
  }
  std::vector<std::string> unique;
  for (std::string& path : paths) {
    if (std::ranges::find(unique, path) == unique.end()) unique.push_back(std::move(path));
  }
  return unique;
}

// The media file and its partial file, the one or the other sentence when either stays.
std::optional<std::string> delete_media(Downloads& downloads, const Item& record, bool dry_run) {
  const auto others = written_by_others(downloads, record.id);
  const auto paths = paths_of(record);
  for (std::size_t i = 0; i < 2; ++i) {
    if (what_is_at(record, paths[i], others) != Found::Own) continue;
    if (auto refusal = delete_own_file(downloads, record, paths[i], dry_run)) return refusal;
  }
  return std::nullopt;
}

// The rest of what the record wrote, then the folders left empty, climbing no higher than the
// download folder. A file that stays is no reason to keep the record. Gives the sentence that
// names the files at the record's paths that it did not write, which all stay.
std::optional<std::string> delete_rest(Downloads& downloads, const Item& record) {
  const auto others = written_by_others(downloads, record.id);
  const auto paths = paths_of(record);
  std::vector<std::string> left;
  bool unknown = false;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Found found = what_is_at(record, paths[i], others);
    if (found == Found::Foreign || found == Found::Unknown) left.push_back(paths[i]);
    unknown = unknown || found == Found::Unknown;
    if (found == Found::Own && i >= 2) delete_own_file(downloads, record, paths[i], false);
  }
  const fs::path media = fs::path(record.file_path).lexically_normal();
  if (const auto root = download_folder_of(downloads, media)) {
    for (fs::path folder = media.parent_path(); path_inside(root->written, folder); folder = folder.parent_path()) {
      const int parent = ::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (parent < 0) break;
      const bool removed = at_or_inside(root->real, real_path_of(parent)) &&
                           ::unlinkat(parent, folder.filename().c_str(), AT_REMOVEDIR) == 0;
      ::close(parent);
      if (!removed) break;
    }
  }
  if (left.empty()) return std::nullopt;
  if (left.size() == 1 && unknown) {
    return "The download was removed, but " + left.front() +
           " was left where it is: Lumaret cannot tell whether it is the file it was downloading, as the drive keeps too "
           "little about its files.";
  }
  if (left.size() == 1) {
    return "The download was removed, but " + left.front() + " was left where it is: it is not the file Lumaret downloaded.";
  }
  return "The download was removed, but " + left.front() + " and " + std::to_string(left.size() - 1) + " other file" +
         (left.size() == 2 ? "" : "s") + " were left where they are: " +
         (unknown ? "Lumaret cannot tell whether they are files it downloaded." : "they are not files Lumaret downloaded.");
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

Removal remove_download(ShellApp& app, const std::string& id, bool delete_files) {
  Downloads& downloads = downloads_state(app);
  if (delete_files) {
    // Refused before anything is stopped or changed when the files could not go.
    if (auto record = downloads.find(id)) {
      if (auto refusal = delete_media(downloads, *record, /*dry_run=*/true)) return {refusal, std::nullopt};
    }
  }
  auto completion = cancel_job(app, id);
  std::size_t place = 0;
  auto removed = downloads.take(id, &place, /*await_worker=*/delete_files && completion);
  std::optional<std::string> left;
  if (removed && delete_files) {
    // A worker still writing would recreate what is deleted; wait for it, within reason. The
    // identity it gives the files after its last write is theirs.
    if (completion) {
      completion->wait_until_closed(kWorkerWait);
      downloads.files_after_wait(removed->item);
    }
    if (auto failure = delete_media(downloads, removed->item, /*dry_run=*/false)) {
      put_back(app, std::move(removed->item), place);
      save_downloads(app);
      return {failure, std::nullopt};
    }
    left = delete_rest(downloads, removed->item);
  }
  save_downloads(app);
  emit_download_removed(app, id, removed ? removed->change : downloads.next_change());
  return {std::nullopt, left};
}

}  // namespace lumaret::downloads
