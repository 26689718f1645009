#pragma once
// The answer of a command whose body has not been built into this program yet.
#include <string>

#include "base/outcome.h"

namespace lumaret {
inline Outcome not_built(const std::string& command) {
  return Outcome::fail("The command " + command + " is not available in this build yet.");
}
}  // namespace lumaret
