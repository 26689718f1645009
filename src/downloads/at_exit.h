#pragma once
// What the download manager does as the program ends (a shell exit handler, on the UI thread,
// also before an update's restart).
#include <chrono>

#include "base/shell_app.h"

namespace lumaret::downloads {

// Saves the download folders once more if their last save failed, so the next run still removes
// the downloads made in them; waits for an artwork write until the record file knows it and
// lets no start write one any more; then stops every job and waits up to `limit`, so each
// transfer writes out what it received, saves how much its partial file holds, and the next
// start resumes from there.
void downloads_at_exit(ShellApp& app, std::chrono::milliseconds limit);

}  // namespace lumaret::downloads
