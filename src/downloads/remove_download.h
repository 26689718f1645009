#pragma once
// Removing a download: its job stopped, its record gone, and, when asked, the files it wrote
// and the folders this empties, never anything outside the download folder it was written into
// and never a file that came to its paths otherwise.
#include <optional>
#include <string>

#include "base/shell_app.h"

namespace lumaret::downloads {

struct Removal {
  // The download's media file or partial file could not be deleted: the record stays (stopped),
  // and "download-removed" is not sent.
  std::optional<std::string> refusal;
  // The record went, and files at its paths that it did not write stayed: which ones.
  std::optional<std::string> left;
};

Removal remove_download(ShellApp& app, const std::string& id, bool delete_files);

}  // namespace lumaret::downloads
