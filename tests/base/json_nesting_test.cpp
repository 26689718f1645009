#include "base/json_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace lumaret {
namespace {

TEST(JsonNesting, CountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool deeper;
  };
  const Case cases[] = {
      {"{}", 1, false},
      {"{\"a\":[1,{\"b\":2}]}", 3, false},
      {"{\"a\":[1,{\"b\":2}]}", 2, true},
      {"[[],[],[]]", 2, false},  // siblings do not add up
      {"{\"a\":\"[[[[{{{{\"}", 1, false},
      {"{\"a\":\"\\\"[[[\"}", 1, false},  // an escaped quote does not end the string
      {"1", 0, false},
      {std::string(100000, '[') + std::string(100000, ']'), 128, true},
  };
  for (const Case& c : cases) EXPECT_EQ(json_nests_deeper_than(c.text, c.limit), c.deeper) << c.text.substr(0, 40);
}

}  // namespace
}  // namespace lumaret
