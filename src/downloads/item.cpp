/*
 * Decides whether files on disk belong to a download record, and turns records and refusals into
 * JSON and text. `standing_at` sorts out what lies at a path and asks `owns_file_at`, which takes
 * the file's identity and has `owns` compare it with those kept in `own_files` under the path's
 * text. Partial and media file are linked through `partial_path`. The message functions word the
 * resulting `Standing` for the user.
 */
#include "downloads/item.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "downloads/file_names.h"

namespace lumaret::downloads {
namespace {

// The order must match the enumerators of `DownloadStatus`, since names and values are converted
// by position in both directions.
constexpr std::array<std::string_view, 5> kStatusNames = {"queued", "downloading", "paused", "completed", "failed"};

// Both texts stop after "then ", so the caller must add what the user is to do next.
std::string not_listed(const std::string& path, Standing standing) {
  if (standing == Standing::Unknown) {
    return "Lumaret cannot tell whether " + path +
           " is the file it was downloading, as the drive keeps too little about its files. Move or rename it, then ";
  }
  return path + " already exists and is not one of the downloads Lumaret lists. Move or rename it, then ";
}

}  // namespace

std::string_view status_name(DownloadStatus status) { return kStatusNames.at(static_cast<std::size_t>(status)); }

std::optional<DownloadStatus> parse_download_status(std::string_view text) {
  for (std::size_t i = 0; i < kStatusNames.size(); ++i) {
    if (kStatusNames[i] == text) return static_cast<DownloadStatus>(i);
  }
  return std::nullopt;
}

// The result points into `meta` and is valid only as long as that value is neither changed nor
// destroyed.
const Json* local_assets(const Json& meta) {
  if (!meta.is_object()) return nullptr;
  auto it = meta.find("localAssets");
  return it != meta.end() && it->is_object() ? &*it : nullptr;
}

std::vector<std::string> artwork_paths_of(const Item& item) {
  std::vector<std::string> paths;
  if (const Json* assets = local_assets(item.meta)) {
    for (const Json& path : *assets) {
      if (path.is_string()) paths.push_back(path.get<std::string>());
    }
  }
  return paths;
}

// Tries the kept identities from the plainest to the most lenient; `identity` must have just been
// taken of the file at `path`.
bool owns(const Item& item, const std::string& path, const FileIdentity& identity) {
  if (item.media_unseen && path == item.file_path) return true;
  if (!item.own_files) return false;
  auto wrote = [&](const std::string& at) {
    auto it = item.own_files->find(at);
    return it != item.own_files->end() && same_file(it->second, identity);
  };
  // A rename keeps the identity, so a media file is also recognised by what was kept for its
  // partial file.
  if (wrote(path) || (path == item.file_path && wrote(partial_path(item.file_path).string()))) return true;
  const FileIdentity* partial = partial_written(item);
  // A partial file that grew after its identity was taken no longer matches in size and time. If
  // 1000 bytes were noted and it now holds 5000, it is still the record's when the bytes up to
  // 1000 are the ones seen then.
  return partial && path == partial_path(item.file_path).string() &&
         (!identity.numbers_kept || partial->inode == identity.inode) && continues(path, *partial) == Continuation::Yes;
}

// Gives only an identity told by size and time, as a birth time or generation stays true while the
// file grows. The pointer leads into the item's `own_files`.
const FileIdentity* partial_written(const Item& item) {
  if (!item.own_files) return nullptr;
  auto it = item.own_files->find(partial_path(item.file_path).string());
  return it != item.own_files->end() && it->second.written ? &it->second : nullptr;
}

bool owns_file_at(const Item& item, const std::string& path) {
  auto identity = regular_file_at(path);
  return identity && owns(item, path, *identity);
}

Standing standing_at(const Item* record, const std::string& path, bool partial) {
  struct stat st {};
  // Any error but a missing path counts as foreign, as the path cannot be shown to be free.
  // `lstat` does not follow a link, so even a dangling one occupies the path.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Standing::Free : Standing::Foreign;
  if (!S_ISREG(st.st_mode)) return Standing::Foreign;
  // An empty partial file holds nothing that could be lost, so it is free whoever made it; an
  // empty media file still has to be proved the record's own.
  if (partial && st.st_size == 0) return Standing::Free;
  if (!record) return Standing::Foreign;
  if (owns_file_at(*record, path)) return Standing::Own;
  const FileIdentity* written = partial ? partial_written(*record) : nullptr;
  // Unknown arises only for a partial file whose growth cannot be compared; a proven mismatch is
  // foreign.
  return written && continues(path, *written) == Continuation::Unknown ? Standing::Unknown : Standing::Foreign;
}

std::string not_started_text(const std::string& path, Standing standing, const std::string& then) {
  return "The download was not started: " + not_listed(path, standing) + then;
}

std::string not_resumed_text(const std::string& path, Standing standing) {
  return "The download was not resumed: " + not_listed(path, standing) + kResumeTheDownload;
}

std::string cannot_go_on_text(const std::string& path, Standing standing) {
  return "The download cannot go on: " + not_listed(path, standing) + kResumeTheDownload;
}

// Leaves out `own_files` and `media_unseen`, which only `pretty_records` adds.
OrderedJson item_json(const Item& item) {
  OrderedJson o = OrderedJson::object();
  o["id"] = item.id;
  o["filePath"] = item.file_path;
  o["total"] = item.total;
  o["received"] = item.received;
  o["status"] = status_name(item.status);
  o["error"] = item.error ? OrderedJson(*item.error) : OrderedJson(nullptr);
  o["meta"] = OrderedJson(item.meta);  // members arrive in key order and stay so
  o["createdAt"] = item.created_at;
  o["speed"] = item.speed;
  return o;
}

std::string pretty_records(const std::vector<Item>& items) {
  OrderedJson list = OrderedJson::array();
  for (const Item& item : items) {
    OrderedJson record = item_json(item);
    // Absent `own_files` writes no member, while an empty map writes {}, so the two remain
    // distinct in the text.
    if (item.own_files) {
      OrderedJson files = OrderedJson::object();
      for (const auto& [path, identity] : *item.own_files) files[path] = OrderedJson(identity_json(identity));
      record["ownFiles"] = std::move(files);
    }
    if (item.media_unseen) record["mediaUnseen"] = true;
    list.push_back(std::move(record));
  }
  // Invalid UTF-8 cannot come from the page's JSON; replacing keeps a save from ever failing.
  return list.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace lumaret::downloads
