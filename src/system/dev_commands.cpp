#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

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

// Holds the UI thread, as a hang would. A day at most: longer waits overflow the clock.
Outcome debug_freeze_ui(ShellApp& app, std::uint64_t seconds) {
  const auto wait = std::chrono::seconds(std::min<std::uint64_t>(seconds, 24 * 3600));
  app.run_on_ui([wait] { std::this_thread::sleep_for(wait); });
  return Outcome::ok();
}

#else

constexpr const char* kDevOnly = "Only available in development builds.";
Outcome debug_crash(ShellApp&) { return Outcome::fail(kDevOnly); }
Outcome debug_freeze_ui(ShellApp&, std::uint64_t) { return Outcome::fail(kDevOnly); }

#endif

}  // namespace lumaret::system
