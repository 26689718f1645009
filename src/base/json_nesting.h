#pragma once
// The nesting of JSON text, measured by a linear scan: texts from outside can be refused before
// the recursive steps of reading and copying a value ever see them.
#include <cstddef>
#include <string_view>

namespace lumaret {

// Whether arrays and objects in the text nest more than `limit` levels (the outermost counted).
// Only brackets outside strings count; the text need not be valid JSON.
bool json_nests_deeper_than(std::string_view text, std::size_t limit);

}  // namespace lumaret
