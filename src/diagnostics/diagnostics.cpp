#include "diagnostics/diagnostics.h"

#include <sys/stat.h>

#include "diagnostics/crash_filter.h"
#include "diagnostics/diag_dir.h"
#include "diagnostics/diagnostics_log.h"
#include "diagnostics/panic.h"
#include "diagnostics/watchdog.h"

namespace lumaret::diagnostics {

void start_diagnostics(std::shared_ptr<ShellApp> app, const std::filesystem::path& log_dir) {
  if (!set_diag_dir(log_dir)) return;
  // Dumps hold stacks, and a stack may hold a signed address: the folder is the user's alone.
  chmod(log_dir.c_str(), 0700);
  tighten_log(log_dir.c_str());
  install_crash_filter();
  install_panic_hook();
  start_watchdog(std::move(app));
}

}  // namespace lumaret::diagnostics
