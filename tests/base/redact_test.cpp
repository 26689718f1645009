#include "base/redact.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

TEST(RedactTokens, RemovesEveryTokenValue) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"GET http://h:32400/a?X-Plex-Token=abc123&b=1", "GET http://h:32400/a?X-Plex-Token=REDACTED&b=1"},
      {"http://h/a?b=1&x-plex-token=abc#frag", "http://h/a?b=1&x-plex-token=REDACTED#frag"},
      {"X-Plex-Token: s3cr3t\r\nAccept: */*", "X-Plex-Token: REDACTED\r\nAccept: */*"},
      {R"({"X-Plex-Token":"tok","n":1})", R"({"X-Plex-Token":"REDACTED","n":1})"},
      {R"({"X-Plex-Token": "tok"})", R"({"X-Plex-Token": "REDACTED"})"},
      {"a?X-Plex-Token=one&X-PLEX-TOKEN=two", "a?X-Plex-Token=REDACTED&X-PLEX-TOKEN=REDACTED"},
      // An address nested in another one's query, encoded once and twice.
      {"/photo?url=%2Flib%3FX-Plex-Token%3Dabc%26w%3D10", "/photo?url=%2Flib%3FX-Plex-Token%3DREDACTED%26w%3D10"},
      {"u=%2Fa%253FX-Plex-Token%253Dabc", "u=%2Fa%253FX-Plex-Token%253DREDACTED"},
      {"failed (url http://h/x?X-Plex-Token=t0k)", "failed (url http://h/x?X-Plex-Token=REDACTED)"},
      // The name itself percent-encoded, in part or whole, once or twice: servers decode it.
      {"a?X%2DPlex%2DToken=abc&b=1", "a?X%2DPlex%2DToken=REDACTED&b=1"},
      {"a?%58%2d%50%6c%65%78-Token=abc", "a?%58%2d%50%6c%65%78-Token=REDACTED"},
      {"u=%2Fa%3FX%252DPlex-Token%253Dabc", "u=%2Fa%3FX%252DPlex-Token%253DREDACTED"},
      {"a?X%2DPlex%2DTokens=abc", "a?X%2DPlex%2DTokens=abc"},
      // Nothing to hide: the name alone, an empty value, unrelated text.
      {"send X-Plex-Token with every call", "send X-Plex-Token with every call"},
      {"a?X-Plex-Token=&b=2", "a?X-Plex-Token=&b=2"},
      {"no secrets here", "no secrets here"},
      {"ends with X-Plex-Tok", "ends with X-Plex-Tok"},
      {"X-Plex-Token=", "X-Plex-Token="},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_tokens(c.in), c.out) << c.in;
}

// Each character is looked at a bounded number of times, so texts as long as a hostile page
// can send are redacted in linear time: names without values, values, and half-encoded names.
TEST(RedactTokens, LongTextsAreRedactedWhole) {
  auto repeat = [](std::string_view part, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += part;
    return text;
  };
  const std::pair<std::string, std::string> cases[] = {
      {repeat("a?X-Plex-Token=t0k&", 200000), repeat("a?X-Plex-Token=REDACTED&", 200000)},
      {repeat("X-Plex-Token ", 200000), repeat("X-Plex-Token ", 200000)},
      {repeat("X%252DPlex%25", 200000), repeat("X%252DPlex%25", 200000)},
      {"X-Plex-Token=" + repeat("a/", 200000), "X-Plex-Token=REDACTED"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(redact_tokens(in), out) << in.substr(0, 40);
}

}  // namespace
}  // namespace lumaret
