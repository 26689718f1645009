#pragma once
// Removing a download: its job stopped, its record gone, and, when asked, its own files and
// the folders this empties, never anything outside the download folder.
#include <string>

#include "base/shell_app.h"

namespace lumaret::downloads {

void remove_download(ShellApp& app, const std::string& id, bool delete_files);

}  // namespace lumaret::downloads
