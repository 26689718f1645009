#pragma once
// Forms that differ between libmpv versions, chosen for the library that was loaded. The page
// speaks the newer forms.
#include <string>
#include <vector>

#include "base/json.h"

namespace lumaret::player {

// Whether "loadfile" takes a playlist index before its per-file options (libmpv 0.38 on), read
// from libmpv's "command-list".
bool loadfile_takes_index(const Json& command_list);

// "loadfile <url> <flags> <index> <options>" without its index for a libmpv that takes none.
std::vector<std::string> command_for_library(std::vector<std::string> words, bool takes_index);

}  // namespace lumaret::player
