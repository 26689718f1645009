#pragma once
// Naming and pruning of dump files: "lumaret-" kind "-" YYYY-MM-DD-HH-MM-SS "-v" version ".dmp"
// directly in the diagnostics folder. The kinds are "crash" and "hang"; before a new dump of a
// kind is named, only the four newest of that kind are kept. Everything here is safe in a
// signal handler (no allocation, only system calls).
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/diag_dir.h"

namespace lumaret::diagnostics {

inline constexpr std::string_view kDumpSuffix = "-v" LUMARET_VERSION ".dmp";
inline constexpr int kDumpsKeptBeforeNew = 4;

// Whether a folder entry belongs to the group of `prefix` ("lumaret-crash-"): a valid UTF-8
// name that begins with the prefix and ends in ".dmp", both compared exactly. The time and
// version in between are not looked at, so dumps of other versions count too.
bool in_dump_group(std::string_view name, std::string_view prefix);

// Deletes the oldest members of the kind's group in `dir` beyond four, then names the new
// dump into `out`. A folder that cannot be listed is not pruned; a name is given all the same.
void new_dump_path_in(const char* dir, std::string_view kind, PathText& out);

// The same in DIAG_DIR; false, with nothing listed or deleted, while diagnostics are off.
bool new_dump_path(std::string_view kind, PathText& out);
std::optional<std::string> new_dump_path(std::string_view kind);

}  // namespace lumaret::diagnostics
