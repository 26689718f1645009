#pragma once
// Preparing a download: the cleaned folder and file name, the artwork beside the file, the
// queued record at the front of the list, and its job.
#include <string>
#include <variant>

#include "base/shell_app.h"
#include "downloads/download_commands.h"
#include "downloads/item.h"

namespace lumaret::downloads {

// The new record, or the sentence that says why the download cannot start.
std::variant<Item, std::string> start_download(ShellApp& app, StartRequest request);

// As the program ends: waits for an artwork file being made or written until the record file
// knows it, and lets no start write one any more, so every artwork file on disk is named there.
void end_artwork_writes(ShellApp& app);

}  // namespace lumaret::downloads
