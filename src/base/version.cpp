/*
 * Gives the program's version as a view of LUMARET_VERSION, copying nothing.
 */
#include "base/version.h"

namespace lumaret {

__attribute__((weak)) std::string_view app_version() { return LUMARET_VERSION; }

}  // namespace lumaret
