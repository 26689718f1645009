#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "diagnostics/watchdog.h"
#include "system/system_commands.h"

namespace lumaret::system {

Outcome dev_session(ShellApp&) { return Outcome::ok(); }

#ifdef LUMARET_DEV_BUILD

// A real invalid memory access on the UI thread, so the crash handlers see what a genuine
// crash gives them. The address is read from a volatile so the compiler cannot turn the store
// into a trap instruction.
Outcome debug_crash(ShellApp& app) {
  app.run_on_ui([] {
    volatile std::uintptr_t address = 0;
    *reinterpret_cast<volatile int*>(address) = 1;
  });
  return Outcome::fail("The crash did not happen.");
}

// Holds the UI thread, as a hang would. A day at most: longer waits overflow the clock. With
// `until_recorded` the freeze also lasts until the watchdog has written its hang line (a minute
// more at most): a watchdog tick that a loaded machine runs late still finds the thread frozen.
Outcome debug_freeze_ui(ShellApp& app, std::uint64_t seconds, bool until_recorded) {
  const auto wait = std::chrono::seconds(std::min<std::uint64_t>(seconds, 24 * 3600));
  app.run_on_ui([wait, until_recorded] {
    const std::uint64_t recorded_before = diagnostics::hangs_recorded();
    std::this_thread::sleep_for(wait);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (until_recorded && diagnostics::hangs_recorded() == recorded_before &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  return Outcome::ok();
}

#else

constexpr const char* kDevOnly = "Only available in development builds.";
Outcome debug_crash(ShellApp&) { return Outcome::fail(kDevOnly); }
Outcome debug_freeze_ui(ShellApp&, std::uint64_t, bool) { return Outcome::fail(kDevOnly); }

#endif

}  // namespace lumaret::system
