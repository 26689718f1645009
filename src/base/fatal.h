#pragma once
// Start-up failures that leave nothing to run: the message goes to standard error and the
// process ends with code 101 at once, cleaning nothing up.
#include <string>

namespace lumaret {

inline constexpr int kFatalExitCode = 101;

[[noreturn]] void fatal(const std::string& message);

}  // namespace lumaret
