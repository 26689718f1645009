/*
 * Runs the shutdown steps in a fixed order, with jobs stopped last and `limit` given only to that
 * step.
 */
#include "downloads/at_exit.h"

#include "downloads/folder_history.h"
#include "downloads/jobs.h"
#include "downloads/start_download.h"

namespace lumaret::downloads {

void downloads_at_exit(ShellApp& app, std::chrono::milliseconds limit) {
  save_folder_history_again(app);
  end_artwork_writes(app);
  stop_all_jobs(app, limit);
}

}  // namespace lumaret::downloads
