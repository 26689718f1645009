#pragma once
// The script injected at document start into the app origin's top frames: the frozen bridge
// global, its event dispatch, and the window drag regions.
#include <string>
#include <string_view>

#include "base/json.h"

namespace lumaret::shell {

inline constexpr const char* kMessageHandler = "lumaret";
inline constexpr const char* kDispatchFunction = "__lumaretDispatch";

std::string bridge_script(std::string_view key, std::string_view label, bool automation);

// A script that hands one event to the page's listeners.
std::string event_script(std::string_view event, const Json& payload);

}  // namespace lumaret::shell
