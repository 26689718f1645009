#pragma once
// Managed state of the download manager.
#include "app/shell_app.h"

namespace lumaret::downloads {

struct Downloads {
  Downloads() = default;
};

// Fills Downloads from "downloads.json" at start-up, repairing interrupted records; writes nothing.
void load_downloads(ShellApp& app);

}  // namespace lumaret::downloads
