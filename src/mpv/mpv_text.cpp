#include "mpv/mpv_text.h"

#include <cstdint>

namespace lumaret::mpv {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes the sequence at the start of `s`. Gives its length and whether it is well formed;
// an ill-formed one has the length of its maximal valid prefix (at least 1), which becomes one
// U+FFFD, as Unicode recommends.
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence next_sequence(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t c = byte(0);
  if (c < 0x80) return {1, true};
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) need = 2;
  else if (c == 0xE0) need = 3, lo = 0xA0;
  else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) need = 3;
  else if (c == 0xED) need = 3, hi = 0x9F;
  else if (c == 0xF0) need = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) need = 4;
  else if (c == 0xF4) need = 4, hi = 0x8F;
  else return {1, false};
  std::size_t n = 1;
  while (n < need && n < s.size()) {
    const std::uint8_t b = byte(n);
    if (n == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
    ++n;
  }
  return {n, n == need};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Sequence seq = next_sequence(s);
    out.append(seq.valid ? s.substr(0, seq.length) : kReplacement);
    s.remove_prefix(seq.length);
  }
  return out;
}

std::string trim_trailing_white_space(std::string text) {
  // The text is valid UTF-8 here; walk back one code point at a time.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    std::string_view last(text.data() + start, text.size() - start);
    char32_t c = static_cast<std::uint8_t>(last[0]);
    if (last.size() == 2) c = ((c & 0x1F) << 6) | (last[1] & 0x3F);
    if (last.size() == 3) c = ((c & 0x0F) << 12) | ((last[1] & 0x3F) << 6) | (last[2] & 0x3F);
    if (last.size() == 4) c = ((c & 0x07) << 18) | ((last[1] & 0x3F) << 12) | ((last[2] & 0x3F) << 6) | (last[3] & 0x3F);
    if (!is_white_space(c)) break;
    text.resize(start);
  }
  return text;
}

}  // namespace lumaret::mpv
