#include "base/http_reason.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

// The lookup is a binary search: the ends of the table and codes between entries show its order.
TEST(HttpReason, TheCodeAndItsRegisteredPhrase) {
  const std::pair<long, const char*> cases[] = {
      {100, "100 Continue"},
      {203, "203 Non-Authoritative Information"},
      {404, "404 Not Found"},
      {413, "413 Content Too Large"},
      {511, "511 Network Authentication Required"},
      {0, "0 <unknown status code>"},
      {418, "418 <unknown status code>"},
      {499, "499 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(http_status_text(code), text) << code;
}

}  // namespace
}  // namespace lumaret
