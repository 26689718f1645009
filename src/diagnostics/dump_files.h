#pragma once
// Naming and pruning of dump files: "lumaret-" kind "-" YYYY-MM-DD-HH-MM-SS "-v" version ".dmp"
// directly in the diagnostics folder. The kinds are "crash" and "hang"; before a new dump of a
// kind is named, only the four newest of that kind are kept. Everything here is safe in a
// signal handler (no allocation, only system calls).
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/diag_dir.h"
#include "platform/linux/core_dump.h"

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

// The dump's part of a log line: "wrote <path>"; "incomplete dump <path>: <what is missing>"
// when some threads could not be stopped; or "no dump: <reason>".
template <size_t N>
void add_dump_outcome(platform::FixedText<N>& line, platform::DumpOutcome outcome, std::string_view path,
                      std::string_view reason) {
  switch (outcome) {
    case platform::DumpOutcome::kWritten:
      line.add("wrote ").add(path);
      break;
    case platform::DumpOutcome::kIncomplete:
      line.add("incomplete dump ").add(path).add(": ").add(reason);
      break;
    case platform::DumpOutcome::kFailed:
      line.add("no dump: ").add(reason);
      break;
  }
}

}  // namespace lumaret::diagnostics
