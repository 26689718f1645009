#pragma once
// One download record and its two JSON forms: the value the page receives, and the pretty
// text of "downloads.json".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace lumaret::downloads {

enum class DownloadStatus : std::uint8_t { Queued, Downloading, Paused, Completed, Failed };

std::string_view status_name(DownloadStatus status);
// The status whose name is exactly the text (case included).
std::optional<DownloadStatus> parse_download_status(std::string_view text);

// Copies are deep: `meta` is a value tree.
struct Item {
  std::string id;
  std::string file_path;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
  DownloadStatus status = DownloadStatus::Queued;
  std::optional<std::string> error;
  Json meta;  // objects keep their members in key order
  std::uint64_t created_at = 0;
  std::uint64_t speed = 0;

  bool operator==(const Item&) const = default;
};

// The record as the page receives it in events and answers, its keys in field order.
OrderedJson item_json(const Item& item);

// The whole list in the record file's form: a pretty array with a two-blank indent, the
// record's keys in field order, no line feed after the closing bracket.
std::string pretty_records(const std::vector<Item>& items);

}  // namespace lumaret::downloads
