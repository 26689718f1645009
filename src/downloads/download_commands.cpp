#include "downloads/download_commands.h"

#include "app/not_built.h"
#include "downloads/downloads.h"

namespace lumaret::downloads {

std::variant<StartRequest, std::string> read_start_request(const Json&) { return StartRequest{}; }

void load_downloads(ShellApp&) {}

Outcome download_list(ShellApp&) { return not_built("download_list"); }
Outcome download_start(ShellApp&, const StartRequest&) { return not_built("download_start"); }
Outcome download_pause(ShellApp&, const std::string&) { return not_built("download_pause"); }
Outcome download_resume(ShellApp&, const std::string&, const std::string&) { return not_built("download_resume"); }
Outcome download_remove(ShellApp&, const std::string&, bool) { return not_built("download_remove"); }
Outcome download_set_dir(ShellApp&, const std::string&) { return not_built("download_set_dir"); }
Outcome download_write_meta(ShellApp&, const std::string&, const Json&) { return not_built("download_write_meta"); }

}  // namespace lumaret::downloads
