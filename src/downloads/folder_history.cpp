/*
 * Keeps the list of download folders in memory and in a JSON file in step. Loading merges the file
 * into the shared `Downloads` state; both later entry points end in `save_unsaved`, which writes
 * only while `history_unsaved` is set. `history_save_mutex` lets one save run at a time and guards
 * `history_set_aside`, while `folder_mutex` guards the lists and `history_unsaved`. Where both are
 * held, the save lock is taken first.
 */
#include "downloads/folder_history.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "base/json.h"
#include "downloads/downloads.h"
#include "downloads/record_file.h"

namespace lumaret::downloads {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> history_path(ShellApp& app) {
  auto records = downloads_path(app);
  if (!records) return std::nullopt;
  return records->parent_path() / "download-folders.json";
}

// Folders are compared as written, so "/media" and "/media/" are two entries.
void add_once(std::vector<fs::path>& folders, const fs::path& folder) {
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

// The folders of a readable file; none when the text is not an array of texts.
std::optional<std::vector<fs::path>> read_history(const std::string& text) {
  // Parsing without exceptions gives a discarded value for broken text, which is not an array
  // either.
  Json list = Json::parse(text, nullptr, false);
  if (!list.is_array()) return std::nullopt;
  std::vector<fs::path> folders;
  for (const Json& folder : list) {
    // An entry that is no text makes the whole file count as damaged, while a relative path is
    // merely left out.
    if (!folder.is_string()) return std::nullopt;
    if (fs::path(folder.get<std::string>()).is_absolute()) folders.emplace_back(folder.get<std::string>());
  }
  return folders;
}

// Writes the kept folders when the file lacks some of them. Call with the save lock held.
void save_unsaved(ShellApp& app, Downloads& downloads) {
  Json list = Json::array();
  {
    // The list is copied under the lock and written after its release, so a slow disk does not
    // hold up others who need the folders.
    std::lock_guard lock(downloads.folder_mutex);
    if (!downloads.history_unsaved) return;
    for (const fs::path& each : downloads.folders_kept) list.push_back(each.string());
  }
  auto path = history_path(app);
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  // The damaged file must be out of the way before the new one takes its path. If that fails,
  // nothing is written and both flags stay set for the next try.
  if (downloads.history_set_aside) {
    if (!set_aside(*path)) return;
    downloads.history_set_aside = false;
  }
  // Without `replace`, a path that is not valid UTF-8 would make `dump` throw.
  if (!replace_file(*path, list.dump(2, ' ', false, Json::error_handler_t::replace))) return;
  // Cleared only after the write succeeded. `remember_download_folder` adds folders under the save
  // lock, so none of its additions can fall between the copy and this line.
  std::lock_guard lock(downloads.folder_mutex);
  downloads.history_unsaved = false;
}

}  // namespace

// Walks from quote to quote and parses each quoted piece by itself. In a file cut off as
// ["/media/a", "/med the first path is kept, and the second, which has no closing quote, ends the
// search. A backslash skips two characters, so an escaped quote does not close a text.
std::vector<fs::path> folders_legible_in(std::string_view damaged) {
  std::vector<fs::path> folders;
  for (std::size_t open = damaged.find('"'); open != std::string_view::npos;) {
    std::size_t close = open + 1;
    while (close < damaged.size() && damaged[close] != '"') close += damaged[close] == '\\' ? 2 : 1;
    if (close >= damaged.size()) break;
    Json text = Json::parse(damaged.substr(open, close - open + 1), nullptr, false);
    if (text.is_string() && fs::path(text.get<std::string>()).is_absolute()) add_once(folders, text.get<std::string>());
    open = damaged.find('"', close + 1);
  }
  return folders;
}

void load_folder_history(ShellApp& app) {
  auto path = history_path(app);
  if (!path) return;
  std::error_code ec;
  // Only a missing file counts as having no history. Other failures go on to the read, where a
  // file that cannot be opened is treated as unreadable.
  if (fs::symlink_status(*path, ec).type() == fs::file_type::not_found) return;
  std::ifstream file(*path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::optional<std::vector<fs::path>> folders = file && !file.bad() ? read_history(text) : std::nullopt;
  const bool unreadable = !folders;
  if (unreadable) folders = folders_legible_in(text);

  Downloads& downloads = downloads_state(app);
  {
    std::lock_guard serial(downloads.history_save_mutex);
    downloads.history_set_aside = unreadable;
  }
  std::lock_guard lock(downloads.folder_mutex);
  for (const fs::path& folder : *folders) {
    add_once(downloads.folders_used, folder);
    add_once(downloads.folders_kept, folder);
  }
  // The legible folders go into the new file at the next save.
  downloads.history_unsaved = unreadable;
}

void remember_download_folder(ShellApp& app, const fs::path& folder) {
  Downloads& downloads = downloads_state(app);
  std::lock_guard serial(downloads.history_save_mutex);
  {
    std::lock_guard lock(downloads.folder_mutex);
    add_once(downloads.folders_used, folder);
    auto& kept = downloads.folders_kept;
    // `add_once` does not tell whether it added anything, and only a new folder may mark the file
    // as out of date.
    if (std::find(kept.begin(), kept.end(), folder) == kept.end()) {
      kept.push_back(folder);
      downloads.history_unsaved = true;
    }
  }
  // Called for a known folder too, which repeats a failed save. `save_unsaved` takes
  // `folder_mutex` itself, so the block above must have released it.
  save_unsaved(app, downloads);
}

void save_folder_history_again(ShellApp& app) {
  Downloads& downloads = downloads_state(app);
  std::lock_guard serial(downloads.history_save_mutex);
  save_unsaved(app, downloads);
}

}  // namespace lumaret::downloads
