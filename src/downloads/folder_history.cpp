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

}  // namespace

std::vector<fs::path> load_folder_history(ShellApp& app) {
  std::vector<fs::path> folders;
  auto path = history_path(app);
  if (!path) return folders;
  std::ifstream file(*path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Json list = Json::parse(text, nullptr, false);
  if (!list.is_array()) return folders;
  for (const Json& folder : list) {
    if (folder.is_string() && fs::path(folder.get<std::string>()).is_absolute()) folders.emplace_back(folder.get<std::string>());
  }
  return folders;
}

void remember_download_folder(ShellApp& app, const fs::path& folder) {
  Downloads& downloads = downloads_state(app);
  std::lock_guard serial(downloads.history_save_mutex);
  Json list = Json::array();
  {
    std::lock_guard lock(downloads.folder_mutex);
    auto& saved = downloads.folders_saved;
    if (std::find(saved.begin(), saved.end(), folder) != saved.end()) return;
    saved.push_back(folder);
    auto& used = downloads.folders_used;
    if (std::find(used.begin(), used.end(), folder) == used.end()) used.push_back(folder);
    for (const fs::path& kept : saved) list.push_back(kept.string());
  }
  auto path = history_path(app);
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  replace_file(*path, list.dump(2, ' ', false, Json::error_handler_t::replace));
}

}  // namespace lumaret::downloads
