/*
 * Prints the message, flushes all open output streams, then exits past destructors and atexit
 * handlers.
 */
#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace lumaret {

void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(kFatalExitCode);
}

}  // namespace lumaret
