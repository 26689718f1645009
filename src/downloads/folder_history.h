#pragma once
// The download folders that downloads were written into, kept in "download-folders.json" beside
// the record file. Removal deletes only inside the folders it knows, so a record made before
// the folder changed, in an earlier run, still finds the folder it was downloaded into.
#include <filesystem>
#include <vector>

#include "base/shell_app.h"

namespace lumaret::downloads {

// The folders that file names; none when it is missing or unreadable. Only absolute paths count.
std::vector<std::filesystem::path> load_folder_history(ShellApp& app);

// Keeps the folder a download is being written into, once: added to the known folders and saved
// through a synced temporary file. A failed save is dropped (the folder stays known for this run).
void remember_download_folder(ShellApp& app, const std::filesystem::path& folder);

}  // namespace lumaret::downloads
