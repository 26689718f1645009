#include "downloads/written_paths.h"

#include <algorithm>

namespace lumaret::downloads {
namespace {

std::string normal(const std::filesystem::path& path) { return path.lexically_normal().string(); }

}  // namespace

std::vector<std::string> written_paths_of(const Item& item) {
  std::vector<std::string> paths{item.file_path};
  if (!item.meta.is_object()) return paths;
  auto assets = item.meta.find("localAssets");
  if (assets == item.meta.end() || !assets->is_object()) return paths;
  for (const Json& artwork : *assets) {
    if (artwork.is_string()) paths.push_back(artwork.get<std::string>());
  }
  return paths;
}

void WrittenPaths::add(const std::vector<std::string>& paths) {
  for (const std::string& written : paths) by_normal_[normal(written)].push_back(written);
}

void WrittenPaths::remove(const std::vector<std::string>& paths) {
  for (const std::string& written : paths) {
    auto entry = by_normal_.find(normal(written));
    if (entry == by_normal_.end()) continue;
    auto& texts = entry->second;
    if (auto it = std::find(texts.begin(), texts.end(), written); it != texts.end()) texts.erase(it);
    if (texts.empty()) by_normal_.erase(entry);
  }
}

std::optional<std::filesystem::path> WrittenPaths::find(const std::filesystem::path& path) const {
  auto entry = by_normal_.find(normal(path));
  if (entry == by_normal_.end()) return std::nullopt;
  return std::filesystem::path(entry->second.front());
}

}  // namespace lumaret::downloads
