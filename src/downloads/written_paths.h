#pragma once
// The files that the records name as written by the download manager (media files and fetched
// artwork), kept beside the list so that asking about one path costs the same at 5,000 records
// as at 50. Keyed by the path's lexical normal form; each key keeps the texts as the records
// wrote them, once per naming.
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "downloads/item.h"

namespace lumaret::downloads {

// The record's media file and the text values of its meta's "localAssets".
std::vector<std::string> written_paths_of(const Item& item);

class WrittenPaths {
 public:
  void add(const std::vector<std::string>& paths);
  void remove(const std::vector<std::string>& paths);
  void add(const Item& item) { add(written_paths_of(item)); }
  void remove(const Item& item) { remove(written_paths_of(item)); }
  void clear() { by_normal_.clear(); }
  // A record's text of the path that is lexically the same as `path`; none when no record names it.
  std::optional<std::filesystem::path> find(const std::filesystem::path& path) const;

 private:
  std::unordered_map<std::string, std::vector<std::string>> by_normal_;
};

}  // namespace lumaret::downloads
