#pragma once
// The files that the records name as written by the download manager (media files and fetched
// artwork), kept beside the list so that asking about one path costs the same at 5,000 records
// as at 50. Keyed by the path's lexical normal form; each key keeps one entry per naming: the
// record, the text as it wrote it, and the identity of the file it wrote there, if any yet.
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "downloads/item.h"

namespace lumaret::downloads {

struct Naming {
  std::string id;
  std::string text;
  bool media = false;  // the record's media file, not its artwork
  std::optional<FileIdentity> identity;

  bool operator==(const Naming&) const = default;
};

// The record's media file and the text values of its meta's "localAssets".
std::vector<Naming> namings_of(const Item& item);

class WrittenPaths {
 public:
  void add(const std::vector<Naming>& namings);
  void remove(const std::vector<Naming>& namings);
  void add(const Item& item) { add(namings_of(item)); }
  void remove(const Item& item) { remove(namings_of(item)); }
  void clear() { by_normal_.clear(); }
  // Every naming of the path that is lexically the same as `path`; empty when no record names it.
  const std::vector<Naming>& find(const std::filesystem::path& path) const;

 private:
  std::unordered_map<std::string, std::vector<Naming>> by_normal_;
};

}  // namespace lumaret::downloads
