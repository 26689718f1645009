#include "downloads/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "downloads/downloads.h"
#include "downloads/file_names.h"
#include "downloads/folder_history.h"

namespace lumaret::downloads {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNesting = 127;
constexpr char kMissingFilmText[] = "The downloaded file is missing.";
constexpr std::array<std::string_view, 9> kKeys = {"id",    "filePath", "total",     "received", "status",
                                                   "error", "meta",     "createdAt", "speed"};

struct Broken : std::runtime_error {
  Broken() : std::runtime_error("broken record file") {}
};

std::uint64_t whole_number(const Json& v) {
  if (!v.is_number_unsigned()) throw Broken();
  return v.get<std::uint64_t>();
}

std::string text(const Json& v) {
  if (!v.is_string()) throw Broken();
  return v.get<std::string>();
}

DownloadStatus status(const Json& v) {
  const Json* word = &v;
  Json key;
  if (v.is_object()) {  // {"paused": null}
    if (v.size() != 1 || !v.begin()->is_null()) throw Broken();
    key = v.begin().key();
    word = &key;
  }
  auto parsed = parse_download_status(text(*word));
  if (!parsed) throw Broken();
  return *parsed;
}

std::optional<std::string> error_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return text(v);
}

// Written by this version beside the nine members; a value of another form owns nothing.
OwnFiles own_files(const Json& v) {
  OwnFiles files;
  if (!v.is_object()) return files;
  for (const auto& [path, identity] : v.items()) {
    if (auto read = read_identity(identity)) files.emplace(path, *read);
  }
  return files;
}

Item record_from_object(const Json& o) {
  for (std::string_view required : {"id", "filePath", "total", "received", "status", "createdAt"}) {
    if (!o.contains(required)) throw Broken();
  }
  Item item;
  item.id = text(o.at("id"));
  item.file_path = text(o.at("filePath"));
  item.total = whole_number(o.at("total"));
  item.received = whole_number(o.at("received"));
  item.status = status(o.at("status"));
  if (o.contains("error")) item.error = error_text(o.at("error"));
  if (o.contains("meta")) item.meta = o.at("meta");
  item.created_at = whole_number(o.at("createdAt"));
  if (o.contains("speed")) item.speed = whole_number(o.at("speed"));
  if (o.contains("ownFiles")) item.own_files = own_files(o.at("ownFiles"));
  item.media_unseen = o.value("mediaUnseen", Json()) == true;
  return item;
}

// The values in field order; "speed" may be left out.
Item record_from_array(const Json& a) {
  if (a.size() != 8 && a.size() != 9) throw Broken();
  Item item;
  item.id = text(a[0]);
  item.file_path = text(a[1]);
  item.total = whole_number(a[2]);
  item.received = whole_number(a[3]);
  item.status = status(a[4]);
  item.error = error_text(a[5]);
  item.meta = a[6];
  item.created_at = whole_number(a[7]);
  if (a.size() == 9) item.speed = whole_number(a[8]);
  return item;
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// "downloads.json.unreadable-20250102-030405" (or "download-folders.json.…"), numbered when that name is taken.
fs::path set_aside_name(const fs::path& file) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  fs::path base = file;
  base += std::string(".unreadable-") + stamp;
  fs::path name = base;
  std::error_code ec;
  for (int n = 2; fs::symlink_status(name, ec).type() != fs::file_type::not_found; ++n) {
    name = base;
    name += "-" + std::to_string(n);
  }
  return name;
}

// A record saved by an earlier version names its files without saying which files they were.
// Its partial file and its artwork carry names only the program makes, so whatever regular file
// is there is taken as its own; its media file only when it completed, since a film the user
// put at the path of a download that failed or never finished would otherwise be deleted or
// replaced. A completed record whose media file is missing (its drive not mounted yet) keeps
// that rule until a load finds the file.
void adopt_files(Item& item, bool completed) {
  OwnFiles files;
  auto adopt = [&](const std::string& path) {
    if (auto identity = regular_file_at(path)) files.emplace(path, *identity);
  };
  adopt(completed ? item.file_path : partial_path(item.file_path).string());
  for (const std::string& artwork : artwork_paths_of(item)) adopt(artwork);
  item.own_files = std::move(files);
  item.media_unseen = completed && !something_at(item.file_path);
}

// The record's files found at their paths are known as they are now: where the drive numbers its
// files anew (FAT, exFAT, FUSE), by their numbers now, where it keeps local times (FAT), by the
// times they read under the time zone now, and where an earlier version kept no digest of their
// last bytes, with one, so that they are still known after the drive is mounted again.
void renew_own_files(Item& item) {
  for (auto& [path, kept] : *item.own_files) {
    auto found = regular_file_at(path);
    if (!found || !same_file(kept, *found)) continue;
    const bool digest_gained = kept.written && !kept.written->tail && found->written && found->written->tail;
    const bool time_moved = kept.born != found->born ||
                            (kept.written && found->written && kept.written->modified != found->written->modified);
    if (found->inode != kept.inode || digest_gained || time_moved) kept = *found;
  }
}

void adopt_unseen_media(Item& item) {
  auto identity = regular_file_at(item.file_path);
  if (!identity) return;
  item.own_files->insert_or_assign(item.file_path, *identity);
  item.media_unseen = false;
}

}  // namespace

bool set_aside(const fs::path& file) {
  if (::rename(file.c_str(), set_aside_name(file).c_str()) == 0) return true;
  return errno == ENOENT;
}

bool replace_file(const fs::path& file, const std::string& data) {
  fs::path temporary = file;
  temporary.replace_extension(".json.tmp");
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = write_all(fd, data) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) return false;
  int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool meta_fits_record_file(const Json& meta) {
  std::vector<std::pair<const Json*, std::size_t>> work = {{&meta, 3}};  // array, record, meta
  while (!work.empty()) {
    auto [value, depth] = work.back();
    work.pop_back();
    if (!value->is_structured()) continue;
    if (depth > kMaxNesting) return false;
    for (const Json& child : *value) work.emplace_back(&child, depth + 1);
  }
  return true;
}

std::optional<fs::path> downloads_path(ShellApp& app) {
  if (const auto& data = app.folders().data) return *data / "downloads.json";
  // Never a shared temporary folder: another user could prepare it.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && fs::path(runtime).is_absolute()) return fs::path(runtime) / "Lumaret" / "downloads.json";
  return std::nullopt;
}

void save_downloads(ShellApp& app) {
  Downloads& downloads = downloads_state(app);
  auto path = downloads_path(app);
  if (!path) return;
  std::lock_guard serial(downloads.save_mutex);
  // The copy is taken inside the save lock, so the last save always writes the newest list.
  std::vector<Item> items = downloads.copy_to_save();
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (downloads.set_aside_before_save) {
    if (!set_aside(*path)) return;
    downloads.set_aside_before_save = false;
  }
  replace_file(*path, pretty_records(items));
}

std::optional<std::vector<Item>> read_records(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // the parser would skip a BOM
  // Records sit at depth 1; their keys are seen at depth 2. Meta keeps a repeated key's last value.
  std::vector<std::string_view> seen;
  auto strict = [&](int depth, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    if ((event == E::object_start || event == E::array_start) && static_cast<std::size_t>(depth) + 1 > kMaxNesting) {
      throw Broken();
    }
    if (event == E::object_start && depth == 1) seen.clear();
    if (event == E::key && depth == 2) {
      const std::string& key = parsed.get_ref<const std::string&>();
      for (std::string_view known : kKeys) {
        if (key != known) continue;
        if (std::find(seen.begin(), seen.end(), known) != seen.end()) throw Broken();
        seen.push_back(known);
      }
    }
    return true;
  };
  try {
    Json list = Json::parse(text.begin(), text.end(), strict, /*allow_exceptions=*/false);
    if (!list.is_array()) return std::nullopt;
    std::vector<Item> items;
    items.reserve(list.size());
    for (const Json& record : list) {
      if (record.is_object()) {
        items.push_back(record_from_object(record));
      } else if (record.is_array()) {
        items.push_back(record_from_array(record));
      } else {
        return std::nullopt;
      }
    }
    return items;
  } catch (const Broken&) {
    return std::nullopt;
  }
}

void load_downloads(ShellApp& app) {
  Downloads& downloads = downloads_state(app);
  load_folder_history(app);
  auto path = downloads_path(app);
  if (!path) return;
  std::ifstream file(*path, std::ios::binary);
  if (!file) {
    std::error_code ec;
    if (fs::symlink_status(*path, ec).type() != fs::file_type::not_found) {
      std::lock_guard serial(downloads.save_mutex);
      downloads.set_aside_before_save = true;
    }
    return;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto items = file.bad() ? std::nullopt : read_records(text);
  if (!items) {
    std::lock_guard serial(downloads.save_mutex);
    downloads.set_aside_before_save = true;
    return;
  }
  for (Item& item : *items) {
    const bool completed = item.status == DownloadStatus::Completed;
    if (item.status == DownloadStatus::Queued || item.status == DownloadStatus::Downloading) {
      item.status = DownloadStatus::Paused;
      item.error = "interrupted";
    }
    struct stat st;
    bool missing = completed && ::stat(item.file_path.c_str(), &st) != 0;
    item.speed = 0;
    if (!item.own_files) {
      adopt_files(item, completed);
    } else if (item.media_unseen) {
      adopt_unseen_media(item);
    } else {
      renew_own_files(item);
      if (completed && !missing && !owns_file_at(item, item.file_path)) {
        // Another film put in its place: the download is gone, the page must not play that film
        // as the title, and the row and a removal say that it stays.
        item.status = DownloadStatus::Failed;
        item.error = replaced_film_text(item.file_path);
      }
    }
    if (missing) {
      item.status = DownloadStatus::Failed;
      item.error = kMissingFilmText;
    }
  }
  downloads.replace_all(std::move(*items));
}

}  // namespace lumaret::downloads
