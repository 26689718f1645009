#pragma once
// Managed state of the download manager.
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/shell_app.h"

namespace lumaret::downloads {

struct Downloads {
  // The download folder handed over by the page; kept in memory only.
  std::mutex folder_mutex;
  std::optional<std::filesystem::path> folder;

  std::optional<std::filesystem::path> current_folder() {
    std::lock_guard lock(folder_mutex);
    return folder;
  }
};

// Fills Downloads from "downloads.json" at start-up, repairing interrupted records; writes nothing.
void load_downloads(ShellApp& app);

}  // namespace lumaret::downloads
