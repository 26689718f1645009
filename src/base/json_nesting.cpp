/*
 * Counts both bracket kinds in one depth, so a mismatched pair such as [} still balances.
 */
#include "base/json_nesting.h"

namespace lumaret {

bool json_nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // At depth zero a stray closer is ignored; the unsigned count would wrap.
      --depth;
    }
  }
  return false;
}

}  // namespace lumaret
