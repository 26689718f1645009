#pragma once
#include <string_view>

namespace lumaret {

// The program's version, "0.1.0-beta.18". A weak definition: a test program may link its own
// to stand for a later release (the updater's tests install one).
std::string_view app_version();

}  // namespace lumaret
