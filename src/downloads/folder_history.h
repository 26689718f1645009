#pragma once
// The download folders that downloads were written into, kept in "download-folders.json" beside
// the record file. Removal deletes only inside the folders it knows, so a record made before
// the folder changed, in an earlier run, still finds the folder it was downloaded into.
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/shell_app.h"

namespace lumaret::downloads {

// Makes the folders of the file known, at start-up. A file that cannot be read is set aside by
// the next save, and the folders still legible in it are kept: every absolute path that stands
// as a whole JSON text in it.
void load_folder_history(ShellApp& app);

// Keeps the folder a download is being written into: added to the known folders and saved
// through a synced temporary file. A save that failed is made again by the next call.
void remember_download_folder(ShellApp& app, const std::filesystem::path& folder);

// Saves the known folders once more when the file lacks some of them (its last save failed, or
// it could not be read). Called at every change of the download folder and as the program ends, so
// a restart before the next download still knows every folder.
void save_folder_history_again(ShellApp& app);

// The absolute paths among the JSON texts of a damaged file, in their order.
std::vector<std::filesystem::path> folders_legible_in(std::string_view damaged);

}  // namespace lumaret::downloads
