#pragma once
#include <nlohmann/json.hpp>

namespace lumaret {
// Objects are kept as maps ordered by key, as the command arguments require.
using Json = nlohmann::json;
// For answers and files whose key order is fixed.
using OrderedJson = nlohmann::ordered_json;
}  // namespace lumaret
