#include "diagnostics/crash_filter.h"

#include <unistd.h>

#include "diagnostics/diagnostics_log.h"
#include "diagnostics/dump_files.h"
#include "platform/linux/core_dump.h"
#include "platform/linux/crash_signals.h"

namespace lumaret::diagnostics {
namespace {

// Inside the signal handler: only system calls, no allocation (the heap may be the thing that
// broke).
void record_crash(int signal, siginfo_t* info, ucontext_t* context) {
  PathText path;
  if (!new_dump_path("crash", path)) return;
  platform::FixedText<512> description;
  platform::describe_crash(signal, info, context, description);
  const platform::CrashSite site{signal, info, context};
  platform::ErrorText error;
  platform::FixedText<8192> line;
  line.add("crash: ").add(description.view());
  if (platform::write_core_dump(path.c_str(), gettid(), &site, error)) {
    line.add("; wrote ").add(path.view());
  } else {
    line.add("; no dump: ").add(error.view());
  }
  log_line_raw(line.view());
}

}  // namespace

void install_crash_filter() { platform::install_crash_handlers(&record_crash); }

}  // namespace lumaret::diagnostics
