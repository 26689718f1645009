#pragma once
// Texts that come from libmpv: read as UTF-8 with every invalid sequence replaced by U+FFFD.
#include <string>
#include <string_view>

namespace lumaret::mpv {

std::string utf8_lossy(std::string_view bytes);
inline std::string utf8_lossy(const char* text) { return text ? utf8_lossy(std::string_view(text)) : std::string(); }

// Removes every trailing character with the Unicode White_Space property.
std::string trim_trailing_white_space(std::string text);

}  // namespace lumaret::mpv
