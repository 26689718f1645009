#pragma once
// The script injected at document start into the app origin's top frames: the frozen bridge
// global, its event dispatch, and the window drag regions.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace lumaret::shell {

inline constexpr const char* kMessageHandler = "lumaret";
inline constexpr const char* kDispatchFunction = "__lumaretDispatch";
// Arguments nested deeper (the arguments object counted) are refused by both sides of the bridge.
inline constexpr std::size_t kMaxArgumentNesting = 128;

// `endpoints`: the account-service and sign-in addresses handed to the page as text (the
// development program's LUMARET_DEV_ENDPOINTS), or none.
std::string bridge_script(std::string_view key, std::string_view label, bool automation,
                          const std::optional<std::string>& endpoints);

// A script that hands one event to the page's listeners.
std::string event_script(std::string_view event, const OrderedJson& payload);

}  // namespace lumaret::shell
