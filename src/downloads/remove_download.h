#pragma once
// Removing a download: its job stopped, its record gone, and, when asked, its own files and
// the folders this empties, never anything outside the download folder it was written into.
#include <optional>
#include <string>

#include "base/shell_app.h"

namespace lumaret::downloads {

// Gives the sentence when the download's media file or partial file could not be deleted: the
// record then stays (stopped), and "download-removed" is not sent.
std::optional<std::string> remove_download(ShellApp& app, const std::string& id, bool delete_files);

}  // namespace lumaret::downloads
