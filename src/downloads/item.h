#pragma once
// One download record and its two JSON forms: the value the page receives, and the pretty
// text of "downloads.json".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "downloads/file_identity.h"

namespace lumaret::downloads {

enum class DownloadStatus : std::uint8_t { Queued, Downloading, Paused, Completed, Failed };

std::string_view status_name(DownloadStatus status);
// The status whose name is exactly the text (case included).
std::optional<DownloadStatus> parse_download_status(std::string_view text);

// The files that a record's downloads wrote (the partial file, the media file it became, each
// artwork), by the path as text, with the identity each had when it was written.
using OwnFiles = std::map<std::string, FileIdentity>;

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
  // Kept in the record file only, never sent to the page. None for a record that an earlier
  // version saved, until the load gives it the files that rule allows (record_file.h).
  std::optional<OwnFiles> own_files;
  // A record that an earlier version saved as completed, whose media file was missing when it
  // was loaded (a drive not yet mounted): the regular file at its media path is its own, as
  // that version had it, until a load finds the file there and keeps its identity.
  bool media_unseen = false;

  bool operator==(const Item&) const = default;
};

// The meta's "localAssets" object (artwork name to path), when the meta has one.
const Json* local_assets(const Json& meta);
// The text values of the record's "localAssets", in the order of their names.
std::vector<std::string> artwork_paths_of(const Item& item);

// Whether the file at `path` is the very file the record wrote there. At its media path that
// is also the partial file it wrote, which the final rename put there (it keeps its identity),
// so a rename that the record file did not hear of still counts; at its partial path, the file it
// wrote grown since (its process ended while writing); and any file while the media file is
// unseen.
bool owns(const Item& item, const std::string& path, const FileIdentity& identity);
// Whether the regular file at `path` is the record's own; false when nothing is there.
bool owns_file_at(const Item& item, const std::string& path);

// The identity the record keeps of its partial file, where only its size and time tell it: the
// file may have grown since (`continues`).
const FileIdentity* partial_written(const Item& item);

// What stands at one of the record's paths, as far as a start, resume or transfer may write
// there: nothing (or an empty partial file, one a transfer created just before the process
// ended, before its record was saved: it holds nothing to lose), the file the record wrote,
// another file, or, at its partial path, a file the record cannot tell from its own (the file
// system keeps too little of its files, and the process ended while writing it).
enum class Standing { Free, Own, Foreign, Unknown };
// `record` is none for a download that has no record yet.
Standing standing_at(const Item* record, const std::string& path, bool partial);
inline bool may_write_at(const Item* record, const std::string& path, bool partial) {
  const Standing standing = standing_at(record, path, partial);
  return standing == Standing::Free || standing == Standing::Own;
}

// The refusals of a start (a retry included), of a resume, and of a transfer before it asks,
// whose file would replace one at `path` that the record did not write, or that it cannot tell
// from its own. A start's refusal ends with the advice `then`.
std::string not_started_text(const std::string& path, Standing standing, const std::string& then);
std::string not_resumed_text(const std::string& path, Standing standing);
std::string cannot_go_on_text(const std::string& path, Standing standing);
inline constexpr char kDownloadAgain[] = "download again.";
inline constexpr char kResumeTheDownload[] = "resume the download.";

// The record as the page receives it in events and answers, its keys in field order.
OrderedJson item_json(const Item& item);

// The whole list in the record file's form: a pretty array with a two-blank indent, the
// record's keys in field order and then "ownFiles" and "mediaUnseen" (which readers that do
// not know them pass over), no line feed after the closing bracket.
std::string pretty_records(const std::vector<Item>& items);

}  // namespace lumaret::downloads
