/*
 * Turns a record into namings and files them in a map under each path's normal form. Removal
 * recomputes or receives the namings and matches every field, so a record must be removed before
 * its paths or identities change, or the old entry stays.
 */
#include "downloads/written_paths.h"

#include <algorithm>

namespace lumaret::downloads {
namespace {

// Purely textual, so "a/./b/../c" becomes "a/c" without reading the disk or resolving links.
std::string normal(const std::filesystem::path& path) { return path.lexically_normal().string(); }

}  // namespace

std::vector<Naming> namings_of(const Item& item) {
  auto naming = [&](const std::string& text, bool media) {
    std::optional<FileIdentity> identity;
    // Looked up by the exact text, not the normal form; no match leaves the identity unset.
    if (item.own_files) {
      if (auto it = item.own_files->find(text); it != item.own_files->end()) identity = it->second;
    }
    return Naming{item.id, text, media, identity};
  };
  std::vector<Naming> namings{naming(item.file_path, true)};
  for (const std::string& artwork : artwork_paths_of(item)) namings.push_back(naming(artwork, false));
  return namings;
}

void WrittenPaths::add(const std::vector<Naming>& namings) {
  for (const Naming& naming : namings) by_normal_[normal(naming.text)].push_back(naming);
}

void WrittenPaths::remove(const std::vector<Naming>& namings) {
  for (const Naming& naming : namings) {
    auto entry = by_normal_.find(normal(naming.text));
    if (entry == by_normal_.end()) continue;
    auto& list = entry->second;
    // Erases one equal entry, so a naming added twice needs two removals.
    if (auto it = std::find(list.begin(), list.end(), naming); it != list.end()) list.erase(it);
    if (list.empty()) by_normal_.erase(entry);
  }
}

const std::vector<Naming>& WrittenPaths::find(const std::filesystem::path& path) const {
  // Static so that a miss can also return a reference; on a hit, it refers into the map and later
  // changes can invalidate it.
  static const std::vector<Naming> none;
  auto entry = by_normal_.find(normal(path));
  return entry == by_normal_.end() ? none : entry->second;
}

}  // namespace lumaret::downloads
