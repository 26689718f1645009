#include <gtest/gtest.h>

#include "mpv/mpv_text.h"

namespace lumaret::mpv {
namespace {

TEST(MpvTextTest, InvalidSequencesBecomeOneReplacementEach) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x8E\xAC", "caf\xC3\xA9 \xF0\x9F\x8E\xAC"},  // two- and four-byte forms
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                  // a cut-off sequence is one replacement
      {"\xE2\x82" "A", r + "A"},
      {"\xC0\xAF", r + r},              // overlong form: both bytes are bad
      {"\xED\xA0\x80", r + r + r},      // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out) << in;
  EXPECT_EQ(utf8_lossy(static_cast<const char*>(nullptr)), "");
}

TEST(MpvTextTest, TrailingWhiteSpaceGoesLeadingStays) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x\n", "x"},
      {" \n\t\r\n", ""},
      {"  keep  lead \x0B\x0C", "  keep  lead"},
      {"nbsp\xC2\xA0\xE3\x80\x80\xE2\x80\xAF", "nbsp"},  // U+00A0, U+3000, U+202F
      {"zero-width\xE2\x80\x8B", "zero-width\xE2\x80\x8B"},  // U+200B is not white space
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_trailing_white_space(in), out) << in;
}

}  // namespace
}  // namespace lumaret::mpv
