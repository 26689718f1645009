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
#include <set>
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

// Makes an empty artwork file where nothing is, before its fetch: the record file names it
// before a byte goes into it (`PreparedRecord`). None where it could not be made.
std::optional<FileIdentity> make_empty_file(const fs::path& path) {
  // Open for reading too: where the size and time tell the file, its identity carries the
  // digest of its last bytes.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return std::nullopt;
  auto identity = identity_of(fd);
  if (::close(fd) != 0 || !identity) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return identity;
}

// Writes an artwork file in place: one of the files that the records or this start wrote there
// (every record that names it keeps it: they learn its identity after this write); never a file
// that came there otherwise. A file that this start made empty and could not fill goes again
// (`made_empty`), so it cannot block the next start of the title. Gives the identity of the file
// written, taken after the last write.
std::optional<FileIdentity> write_artwork(Downloads& downloads, const fs::path& path, const std::string& bytes,
                                          const std::vector<FileIdentity>& written, bool made_empty) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  const auto before = identity_of(fd);
  const bool ours = before && wrote_it(written, *before);
  bool ok = ours && ::ftruncate(fd, 0) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  const auto after = ok ? identity_of(fd) : std::nullopt;
  ok = ::close(fd) == 0 && after;
  if (!ok && ours && made_empty) ::unlink(path.c_str());
  if (!ok) return std::nullopt;
  downloads.renew_identity(path, *before, *after);
  return after;
}

// The record a start prepares, in the record file from the moment it made its first artwork file
// until the record is listed: a file the program made is its own whatever moment the process
// ends (the next start finds an interrupted download that names it, and a start of the title
// writes over it).
class PreparedRecord {
 public:
  PreparedRecord(ShellApp& app, const Item& item)
      : app_(app), downloads_(downloads_state(app)), number_(downloads_.prepare(item)) {
    save_downloads(app_);
  }
  ~PreparedRecord() { downloads_.end_preparing(number_); }
  std::uint64_t number() const { return number_; }
  PreparedRecord(const PreparedRecord&) = delete;
  PreparedRecord& operator=(const PreparedRecord&) = delete;

  // The record file learns what the start wrote since.
  void save(const Item& item) {
    downloads_.prepared(number_, [&](Item& prepared) { prepared = item; });
    save_downloads(app_);
  }

 private:
  ShellApp& app_;
  Downloads& downloads_;
  std::uint64_t number_;
};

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

// Fetches each artwork beside the media file into `item`'s meta ("localAssets") and files. The
// files it makes are made empty before the first fetch and named in the record file at once
// (`prepared`), which learns each artwork once it is written; a file written again in place
// changes its identity where size and time tell it, and the record file learns that before the
// next fetch. Names whose fetch or write failed are left out, unless the record this start
// replaces named that very file, which then stays its artwork.
void fetch_artwork(ShellApp& app, Item& item, ArtworkPlan plan, const Json& assets, const Json* previous,
                   std::optional<PreparedRecord>& prepared) {
  Downloads& downloads = downloads_state(app);
  OwnFiles& files = *item.own_files;
  std::set<fs::path> made;
  {
    std::lock_guard writing(downloads.artwork_mutex);
    for (const auto& [name, path] : plan.paths) {
      if (downloads.artwork_ended || made.contains(path) || something_at(path)) continue;
      if (auto identity = make_empty_file(path)) {
        made.insert(path);
        files.insert_or_assign(path.string(), *identity);
        plan.written[path].push_back(*identity);
      }
    }
    if (!made.empty()) prepared.emplace(app, item);
  }

  Json& saved = item.meta["localAssets"];
  std::set<fs::path> filled;
  for (const auto& [name, path] : plan.paths) {
    auto body = downloads.client.fetch(assets.at(name).get<std::string>());
    std::lock_guard writing(downloads.artwork_mutex);
    if (downloads.artwork_ended) body.reset();
    auto& written = plan.written[path];  // and what this start wrote, for names that clean alike
    const bool made_empty = made.contains(path) && !filled.contains(path);
    if (auto identity = body ? write_artwork(downloads, path, *body, written, made_empty) : std::nullopt) {
      saved[name] = path.string();
      files.insert_or_assign(path.string(), *identity);
      filled.insert(path);
      const bool renewed = std::ranges::find(written, *identity) == written.end();
      if (renewed) written.push_back(*identity);
      if (prepared) {
        prepared->save(item);  // a download cut after this shows the artwork
      } else if (renewed) {
        save_downloads(app);  // the records that named the file learnt its new identity
      }
    } else if (previous && previous->contains(name) && previous->at(name) == path.string()) {
      saved[name] = path.string();
    }
  }
  // Made for a fetch that failed: still empty, so it goes again.
  for (const fs::path& path : made) {
    if (filled.contains(path)) continue;
    if (auto found = regular_file_at(path); found && same_file(files.at(path.string()), *found)) ::unlink(path.c_str());
    files.erase(path.string());
  }
}

std::uint64_t unix_seconds_now() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return seconds.count() > 0 ? static_cast<std::uint64_t>(seconds.count()) : 0;
}

}  // namespace

void end_artwork_writes(ShellApp& app) {
  Downloads& downloads = downloads_state(app);
  std::lock_guard writing(downloads.artwork_mutex);
  downloads.artwork_ended = true;
}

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

  Item item;
  item.id = request.id;
  item.file_path = file.string();
  item.status = DownloadStatus::Queued;
  item.meta = std::move(request.meta);
  item.created_at = unix_seconds_now();
  item.own_files.emplace();
  // Ends as the record is listed, so no save in between leaves its files unnamed.
  std::optional<PreparedRecord> prepared;
  if (item.meta.is_object()) {
    const Json* previous = replaced ? local_assets(replaced->meta) : nullptr;
    item.meta["localAssets"] = Json::object();
    fetch_artwork(app, item, std::move(artwork), request.assets, previous, prepared);
    item.created_at = unix_seconds_now();
  }

  Snapshot queued = downloads.put_first(item, prepared ? std::optional(prepared->number()) : std::nullopt);
  save_downloads(app);
  emit_download(app, std::move(queued));
  start_job(app, std::move(request.id), std::move(request.url));
  return item;
}

}  // namespace lumaret::downloads
