#include "downloads/download_commands.h"

#include <algorithm>
#include <filesystem>

#include "base/command_args.h"
#include "base/make_folders.h"
#include "downloads/downloads.h"
#include "downloads/file_names.h"
#include "downloads/folder_history.h"
#include "downloads/jobs.h"
#include "downloads/os_text.h"
#include "downloads/record_file.h"
#include "downloads/remove_download.h"
#include "downloads/start_download.h"

namespace lumaret::downloads {
namespace {

std::string invalid_type(const Json& value, const char* expected) {
  return "invalid type: " + describe(value) + ", expected " + expected;
}

std::optional<std::string> read_text(const Json& value, std::string& into) {
  if (!value.is_string()) return invalid_type(value, "a string");
  into = value.get<std::string>();
  return std::nullopt;
}

// The folder and the file name become paths, and so do the artwork names: a NUL in any of them
// would make the file calls act on the text before it.
std::optional<std::string> read_name(const Json& value, std::string& into) {
  if (auto error = read_text(value, into)) return error;
  return nul_refused(into, "a name");
}

std::optional<std::string> read_assets(const Json& value, Json& into) {
  if (!value.is_object()) return invalid_type(value, "a map");
  for (const auto& [name, url] : value.items()) {
    if (auto error = nul_refused(name, "an artwork name")) return error;
    if (!url.is_string()) return invalid_type(url, "a string");
  }
  into = value;
  return std::nullopt;
}

}  // namespace

std::variant<StartRequest, std::string> read_start_request(const Json& value) {
  StartRequest request;
  std::string* texts[] = {&request.id, &request.url, &request.folder, &request.file_name};
  if (value.is_array()) {
    if (value.size() < 4) return "invalid length " + std::to_string(value.size()) + ", expected struct StartRequest with 6 elements";
    if (value.size() > 6) return "invalid length " + std::to_string(value.size()) + ", expected fewer elements in array";
    for (std::size_t i = 0; i < 4; ++i) {
      if (auto error = i < 2 ? read_text(value[i], *texts[i]) : read_name(value[i], *texts[i])) return *error;
    }
    if (value.size() > 4) request.meta = value[4];
    if (value.size() > 5) {
      if (auto error = read_assets(value[5], request.assets)) return *error;
    }
    return request;
  }
  if (!value.is_object()) return invalid_type(value, "struct StartRequest");
  constexpr const char* kKeys[] = {"id", "url", "folder", "fileName"};
  bool present[4] = {};
  for (const auto& [key, member] : value.items()) {
    for (std::size_t i = 0; i < 4; ++i) {
      if (key != kKeys[i]) continue;
      if (auto error = i < 2 ? read_text(member, *texts[i]) : read_name(member, *texts[i])) return *error;
      present[i] = true;
    }
    if (key == "meta") request.meta = member;
    if (key == "assets") {
      if (auto error = read_assets(member, request.assets)) return *error;
    }
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (!present[i]) return std::string("missing field `") + kKeys[i] + "`";
  }
  return request;
}

Outcome download_list(ShellApp& app) {
  OrderedJson list = OrderedJson::array();
  for (const Item& item : downloads_state(app).copy_items()) list.push_back(item_json(item));
  return Outcome::ok_ordered(std::move(list));
}

Outcome download_start(ShellApp& app, const StartRequest& request) {
  // Refused before anything is made: a saved record that the next start cannot read would cost
  // every other record with it.
  if (!meta_fits_record_file(request.meta)) return Outcome::fail(kMetaTooDeepText);
  auto started = start_download(app, request);
  if (auto* error = std::get_if<std::string>(&started)) return Outcome::fail(*error);
  return Outcome::ok_ordered(item_json(std::get<Item>(started)));
}

Outcome download_pause(ShellApp& app, const std::string& id) {
  cancel_job(app, id);  // not waited for: the worker records nothing once stopped
  auto snapshot = downloads_state(app).change(id, [](Item& item) {
    if (item.status == DownloadStatus::Completed) return;
    item.status = DownloadStatus::Paused;
    item.speed = 0;
  });
  if (snapshot) emit_download(app, std::move(*snapshot));
  save_downloads(app);
  return Outcome::ok();
}

Outcome download_resume(ShellApp& app, const std::string& id, const std::string& url) {
  // Refused, as a start is, when its media file or partial file would go over a file it did not
  // write (the transfer checks again, for a file that comes while it waits).
  if (auto record = downloads_state(app).find(id)) {
    const std::string partial = partial_path(record->file_path).string();
    std::optional<std::string> refusal;
    if (Standing media = standing_at(&*record, record->file_path, false); media != Standing::Free && media != Standing::Own) {
      refusal = not_resumed_text(record->file_path, media);
    } else if (Standing part = standing_at(&*record, partial, true); part != Standing::Free && part != Standing::Own) {
      refusal = not_resumed_text(partial, part);
    }
    if (refusal) {
      show_refusal(app, id, *refusal);
      return Outcome::fail(*refusal);
    }
  }
  auto snapshot = downloads_state(app).change(id, [](Item& item) {
    item.status = DownloadStatus::Queued;
    item.error.reset();
  });
  if (snapshot) emit_download(app, std::move(*snapshot));
  // Saved by the job: a restart before then finds the record as it was.
  start_job(app, id, url);
  return Outcome::ok();
}

Outcome download_remove(ShellApp& app, const std::string& id, bool delete_files) {
  Removal removal = remove_download(app, id, delete_files);
  if (removal.refusal) return Outcome::fail(*removal.refusal);
  if (removal.left) return Outcome::ok(Json(*removal.left));
  return Outcome::ok();
}

Outcome download_set_dir(ShellApp& app, const std::string& dir) {
  // An empty or relative folder would put downloads wherever the process was started.
  if (dir.empty()) return Outcome::fail("Cannot use this folder: no folder was given.");
  if (!std::filesystem::path(dir).is_absolute()) {
    return Outcome::fail("Cannot use this folder: " + dir + " is not a full path.");
  }
  // The page may name a folder thousands of levels deep, and this runs on the UI thread.
  if (std::error_code ec = make_folders(dir)) return Outcome::fail("Cannot use this folder: " + os_text(ec));
  Downloads& downloads = downloads_state(app);
  {
    std::lock_guard lock(downloads.folder_mutex);
    downloads.folder = std::filesystem::path(dir);
    auto& used = downloads.folders_used;
    if (std::find(used.begin(), used.end(), *downloads.folder) == used.end()) used.push_back(*downloads.folder);
  }
  // A folder list whose save failed would be forgotten by a restart before the next download.
  save_folder_history_again(app);
  return Outcome::ok();
}

Outcome download_write_meta(ShellApp& app, const std::string& id, const Json& meta) {
  if (!meta_fits_record_file(meta)) return Outcome::fail(kMetaTooDeepText);
  auto snapshot = downloads_state(app).change(id, [&](Item& item) {
    std::optional<Json> kept;
    if (item.meta.is_object() && item.meta.contains("localAssets")) kept = item.meta["localAssets"];
    item.meta = meta;
    // The artwork paths are the download manager's own: removal deletes what they name.
    if (item.meta.is_object()) {
      item.meta.erase("localAssets");
      if (kept) item.meta["localAssets"] = std::move(*kept);
    }
  });
  if (snapshot) emit_download(app, std::move(*snapshot));
  save_downloads(app);
  return Outcome::ok();
}

}  // namespace lumaret::downloads
