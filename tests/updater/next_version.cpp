// The version of the later release that the desktop test offers as an update.
#include "base/version.h"

namespace lumaret {

std::string_view app_version() { return LUMARET_NEXT_VERSION; }

}  // namespace lumaret
