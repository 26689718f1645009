#include "downloads/start_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "base/make_folders.h"
#include "downloads/downloads.h"
#include "downloads/file_names.h"
#include "downloads/folder_history.h"
#include "downloads/jobs.h"
#include "downloads/os_text.h"
#include "downloads/record_file.h"

namespace lumaret::downloads {
namespace {

namespace fs = std::filesystem;

// Writes an artwork file. One that a record names is the program's and is overwritten; any other
// is created and never replaces what appeared meanwhile. A file this write created and could
// not fill goes again, so it cannot block the next start of the title.
bool write_artwork(const fs::path& path, const std::string& bytes, bool own) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (own ? O_TRUNC : O_EXCL), 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = ::close(fd) == 0 && done == bytes.size();
  if (!written && !own) ::unlink(path.c_str());
  return written;
}

// The artwork paths of the request, by name, and which of them a record names.
struct ArtworkPlan {
  std::vector<std::pair<std::string, fs::path>> paths;
  std::set<fs::path> own;
};

ArtworkPlan plan_artwork(Downloads& downloads, const fs::path& media_file, const Json& meta, const Json& assets) {
  ArtworkPlan plan;
  if (!meta.is_object()) return plan;
  for (const auto& [name, url] : assets.items()) {
    fs::path path = artwork_path(media_file, name);
    if (downloads.written_file(path)) plan.own.insert(path);
    plan.paths.emplace_back(name, std::move(path));
  }
  return plan;
}

bool something_at(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The first path of the download that already holds something no record names: the user's own
// file, which the transfer, its final rename or a removal would otherwise replace or delete.
std::optional<fs::path> foreign_path(Downloads& downloads, const fs::path& file, const ArtworkPlan& artwork) {
  const bool own_media = downloads.written_file(file).has_value();
  for (const fs::path& path : {file, partial_path(file)}) {
    if (!own_media && something_at(path)) return path;
  }
  for (const auto& [name, path] : artwork.paths) {
    if (!artwork.own.contains(path) && something_at(path)) return path;
  }
  return std::nullopt;
}

// Fetches each artwork beside the media file; names whose fetch or write failed are left out,
// unless the record this start replaces named that very file, which then stays its artwork.
Json fetch_artwork(const HttpClient& client, const ArtworkPlan& plan, const Json& assets, const Json* previous) {
  Json saved = Json::object();
  std::set<fs::path> own = plan.own;  // and what this start wrote, for names that clean alike
  for (const auto& [name, path] : plan.paths) {
    auto body = client.fetch(assets.at(name).get<std::string>());
    if (body && write_artwork(path, *body, own.contains(path))) {
      saved[name] = path.string();
      own.insert(path);
    } else if (previous && previous->contains(name) && previous->at(name) == path.string()) {
      saved[name] = path.string();
    }
  }
  return saved;
}

const Json* local_assets(const std::optional<Item>& record) {
  if (!record || !record->meta.is_object()) return nullptr;
  auto it = record->meta.find("localAssets");
  return it != record->meta.end() && it->is_object() ? &*it : nullptr;
}

std::uint64_t unix_seconds_now() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return seconds.count() > 0 ? static_cast<std::uint64_t>(seconds.count()) : 0;
}

}  // namespace

std::variant<Item, std::string> start_download(ShellApp& app, StartRequest request) {
  Downloads& downloads = downloads_state(app);
  auto download_folder = downloads.current_folder();
  if (!download_folder) return std::string("Choose a download folder first.");

  fs::path folder = target_folder(*download_folder, request.folder);
  fs::path file = folder / sanitize_file_name(request.file_name);
  const ArtworkPlan artwork = plan_artwork(downloads, file, request.meta, request.assets);
  if (auto taken = foreign_path(downloads, file, artwork)) {
    return "The download was not started: " + taken->string() +
           " already exists and is not one of Lumaret's downloads. Move or rename it, then download again.";
  }
  if (std::error_code ec = make_folders(folder)) return "Cannot create the download folder: " + os_text(ec);
  // Known in every later run, so the download can be removed with its files after a change.
  remember_download_folder(app, *download_folder);

  Json meta = std::move(request.meta);
  if (meta.is_object()) {
    const auto replaced = downloads.find(request.id);
    meta["localAssets"] = fetch_artwork(downloads.client, artwork, request.assets, local_assets(replaced));
  }

  Item item;
  item.id = request.id;
  item.file_path = file.string();
  item.status = DownloadStatus::Queued;
  item.meta = std::move(meta);
  item.created_at = unix_seconds_now();

  Snapshot queued = downloads.put_first(item);
  save_downloads(app);
  emit_download(app, std::move(queued));
  start_job(app, std::move(request.id), std::move(request.url));
  return item;
}

}  // namespace lumaret::downloads
