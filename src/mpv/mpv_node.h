#pragma once
// libmpv nodes as JSON values. The node stays owned by whoever made it.
#include <mpv/client.h>

#include "base/json.h"

namespace lumaret::mpv {

Json node_to_json(const mpv_node& node);

}  // namespace lumaret::mpv
