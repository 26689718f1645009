#include "downloads/start_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "base/make_folders.h"
#include "downloads/downloads.h"
#include "downloads/file_names.h"
#include "downloads/folder_history.h"
#include "downloads/jobs.h"
#include "downloads/os_text.h"
#include "downloads/record_file.h"
#include "downloads/written_paths.h"

namespace lumaret::downloads {
namespace {

namespace fs = std::filesystem;

bool wrote_it(const std::vector<FileIdentity>& written, const FileIdentity& found) {
  return std::ranges::any_of(written, [&](const FileIdentity& kept) { return same_file(kept, found); });
}

// Writes an artwork file: a new one, or one of the files that the records wrote there, which is
// overwritten in place so every record that names it keeps it (they learn its identity after
// this write); never a file that came there otherwise. A file this write created and could not
// fill goes again, so it cannot block the next start of the title. Gives the identity of the
// file written, taken after the last write.
std::optional<FileIdentity> write_artwork(Downloads& downloads, const fs::path& path, const std::string& bytes,
                                          const std::vector<FileIdentity>& written) {
  bool created = true;
  // Open for reading too: where the size and time tell the file, its identity carries the
  // digest of its last bytes.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0 && errno == EEXIST && !written.empty()) {
    created = false;
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  }
  if (fd < 0) return std::nullopt;
  const auto before = identity_of(fd);
  bool ok = before && (created || (wrote_it(written, *before) && ::ftruncate(fd, 0) == 0));
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  const auto after = ok ? identity_of(fd) : std::nullopt;
  ok = ::close(fd) == 0 && after;
  if (!ok && created) ::unlink(path.c_str());
  if (!ok) return std::nullopt;
  if (!created) downloads.renew_identity(path, *before, *after);
  return after;
}

// The artwork paths of the request, by name, and the files that the records wrote at each: the
// replaced record's, and those of every record that names the path as its artwork (two titles
// whose names clean alike share one file).
struct ArtworkPlan {
  std::vector<std::pair<std::string, fs::path>> paths;
  std::map<fs::path, std::vector<FileIdentity>> written;
};

ArtworkPlan plan_artwork(Downloads& downloads, const std::optional<Item>& replaced, const fs::path& media_file,
                         const Json& meta, const Json& assets) {
  ArtworkPlan plan;
  if (!meta.is_object()) return plan;
  for (const auto& [name, url] : assets.items()) {
    fs::path path = artwork_path(media_file, name);
    auto& written = plan.written[path];
    for (const Naming& naming : downloads.namings(path)) {
      if (naming.identity) written.push_back(*naming.identity);
    }
    if (replaced && replaced->own_files) {
      if (auto it = replaced->own_files->find(path.string()); it != replaced->own_files->end()) written.push_back(it->second);
    }
    plan.paths.emplace_back(name, std::move(path));
  }
  return plan;
}

std::string title_of(const Item& record) {
  if (record.meta.is_object() && record.meta.contains("raw")) {
    const Json& raw = record.meta.at("raw");
    if (raw.is_object() && raw.contains("title") && raw.at("title").is_string()) return raw.at("title").get<std::string>();
  }
  return {};
}

// Why the download cannot start over what lies at its paths: its media file is another
// download's, or a path already holds a file that none of the records wrote there (the user's
// own, which the transfer, its final rename or a removal would otherwise replace or delete).
// The sentence ends before the advice's last words, which depend on where it is shown.
std::optional<std::string> refusal(Downloads& downloads, const std::string& id, const std::optional<Item>& replaced,
                                   const fs::path& file, const ArtworkPlan& artwork) {
  for (const Naming& naming : downloads.namings(file)) {
    if (!naming.media || naming.id == id) continue;
    auto other = downloads.find(naming.id);
    std::string title = other ? title_of(*other) : std::string();
    return "The download was not started: " + file.string() + " belongs to " +
           (title.empty() ? std::string("another download") : "the download of “" + title + "”") +
           ", which Downloads already lists. Remove that download first, then ";
  }
  auto refused = [](const fs::path& path, Standing standing) { return not_started_text(path.string(), standing, ""); };
  const Item* own = replaced ? &*replaced : nullptr;
  if (Standing media = standing_at(own, file.string(), false); media != Standing::Free && media != Standing::Own) {
    return refused(file, media);
  }
  if (Standing part = standing_at(own, partial_path(file).string(), true); part != Standing::Free && part != Standing::Own) {
    return refused(partial_path(file), part);
  }
  for (const auto& [name, path] : artwork.paths) {
    if (!something_at(path)) continue;
    auto identity = regular_file_at(path);
    const auto& written = artwork.written.at(path);
    if (!identity || !wrote_it(written, *identity)) return refused(path, Standing::Foreign);
  }
  return std::nullopt;
}

// Fetches each artwork beside the media file; names whose fetch or write failed are left out,
// unless the record this start replaces named that very file, which then stays its artwork.
// Every file written goes into `files`.
Json fetch_artwork(Downloads& downloads, ArtworkPlan plan, const Json& assets, const Json* previous, OwnFiles& files) {
  Json saved = Json::object();
  for (const auto& [name, path] : plan.paths) {
    auto body = downloads.client.fetch(assets.at(name).get<std::string>());
    auto& written = plan.written[path];  // and what this start wrote, for names that clean alike
    if (auto identity = body ? write_artwork(downloads, path, *body, written) : std::nullopt) {
      saved[name] = path.string();
      files.insert_or_assign(path.string(), *identity);
      written.push_back(*identity);
    } else if (previous && previous->contains(name) && previous->at(name) == path.string()) {
      saved[name] = path.string();
    }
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
  fs::path file = folder / sanitize_file_name(request.file_name);
  const auto replaced = downloads.find(request.id);
  ArtworkPlan artwork = plan_artwork(downloads, replaced, file, request.meta, request.assets);
  if (auto refused = refusal(downloads, request.id, replaced, file, artwork)) {
    // The record's row offers a resume, not a new download.
    if (replaced) show_refusal(app, request.id, *refused + kResumeTheDownload);
    return *refused + kDownloadAgain;
  }
  if (std::error_code ec = make_folders(folder)) return "Cannot create the download folder: " + os_text(ec);
  // Known in every later run, so the download can be removed with its files after a change.
  remember_download_folder(app, *download_folder);

  Json meta = std::move(request.meta);
  OwnFiles files;
  if (meta.is_object()) {
    const Json* previous = replaced ? local_assets(replaced->meta) : nullptr;
    meta["localAssets"] = fetch_artwork(downloads, std::move(artwork), request.assets, previous, files);
  }

  Item item;
  item.id = request.id;
  item.file_path = file.string();
  item.status = DownloadStatus::Queued;
  item.meta = std::move(meta);
  item.created_at = unix_seconds_now();
  item.own_files = std::move(files);

  Snapshot queued = downloads.put_first(item);
  save_downloads(app);
  emit_download(app, std::move(queued));
  start_job(app, std::move(request.id), std::move(request.url));
  return item;
}

}  // namespace lumaret::downloads
