#include "diagnostics/crash_filter.h"

#include <unistd.h>

#include "diagnostics/diagnostics_log.h"
#include "diagnostics/dump_files.h"
#include "platform/linux/core_dump.h"
#include "platform/linux/crash_signals.h"
#include "platform/linux/dump_turn.h"

namespace lumaret::diagnostics {
namespace {

// Inside the signal handler: only system calls, no allocation (the heap may be the thing that
// broke). A hang dump under way is finished first; none starts after this.
void record_crash(int signal, siginfo_t* info, ucontext_t* context) {
  const platform::CrashTurn turn = platform::take_dump_turn_for_crash();
  PathText path;
  if (!new_dump_path("crash", path)) {
    if (turn == platform::CrashTurn::kTaken) platform::give_back_dump_turn();
    return;
  }
  platform::FixedText<512> description;
  platform::describe_crash(signal, info, context, description);
  platform::FixedText<8192> line;
  line.add("crash: ").add(description.view()).add("; ");
  if (turn == platform::CrashTurn::kOwnDumpInterrupted) {
    line.add("no dump: the crash came while this thread was writing a hang dump");
  } else {
    const platform::CrashSite site{signal, info, context};
    platform::ErrorText error;
    const platform::DumpOutcome outcome = platform::write_core_dump(path.c_str(), gettid(), &site, error);
    add_dump_outcome(line, outcome, path.view(), error.view());
  }
  log_line_raw(line.view());
  if (turn == platform::CrashTurn::kTaken) platform::give_back_dump_turn();
}

}  // namespace

void install_crash_filter() { platform::install_crash_handlers(&record_crash); }

}  // namespace lumaret::diagnostics
