#pragma once
// "downloads.json": where it lives, the strict reader, and the serialised, synced save.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/shell_app.h"
#include "downloads/item.h"

namespace lumaret::downloads {

// The data folder's "downloads.json"; without a data folder, the same name in a "Lumaret"
// folder of the private runtime folder. None when neither exists. Creates nothing.
std::optional<std::filesystem::path> downloads_path(ShellApp& app);

// Writes a file beside the record file through a temporary file ("….json.tmp"), synced, then
// renamed over it and the folder synced, so a crash leaves either the old file or the new one.
// False when the file was not replaced.
bool replace_file(const std::filesystem::path& file, const std::string& data);

// Keeps a file that could not be read under "<name>.unreadable-<UTC time>" (numbered when that
// is taken), so nothing overwrites it; true when nothing is left at the old name.
bool set_aside(const std::filesystem::path& file);

// Writes the whole list, pretty, through a synced temporary file renamed over the record file.
// Saves run one at a time; every failure is dropped.
void save_downloads(ShellApp& app);

// The records of a record file's text; none when the text breaks any rule of the format.
std::optional<std::vector<Item>> read_records(std::string_view text);

// Whether a record with this meta can be saved so that the reader takes the file back: the
// file's array and the record's object leave the meta two levels less than the reader allows.
// Measured without recursion.
bool meta_fits_record_file(const Json& meta);

// The error of a completed download whose film another file replaced, as the load finds it.
inline constexpr const char* kReplacedFilmPrefix = "The downloaded file was replaced: ";
inline std::string replaced_film_text(const std::string& path) {
  return kReplacedFilmPrefix + path + " is not the file Lumaret downloaded, so it stays where it is.";
}

inline constexpr const char* kMetaTooDeepText = "The download's details are nested too deeply to be saved.";

}  // namespace lumaret::downloads
