#include "downloads/start_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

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

bool write_file(const fs::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

// Fetches each artwork beside the media file; names whose fetch or write failed are left out.
Json fetch_artwork(const HttpClient& client, const fs::path& media_file, const Json& assets) {
  Json saved = Json::object();
  for (const auto& [name, url] : assets.items()) {
    fs::path path = artwork_path(media_file, name);
    auto body = client.fetch(url.get<std::string>());
    if (body && write_file(path, *body)) saved[name] = path.string();
  }
  return saved;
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
  if (std::error_code ec = make_folders(folder)) return "Cannot create the download folder: " + os_text(ec);
  // Known in every later run, so the download can be removed with its files after a change.
  remember_download_folder(app, *download_folder);
  fs::path file = folder / sanitize_file_name(request.file_name);

  Json meta = std::move(request.meta);
  if (meta.is_object()) meta["localAssets"] = fetch_artwork(downloads.client, file, request.assets);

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
