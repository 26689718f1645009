/*
 * Checks what a Reply hands to its callback: rejection texts with token values replaced, one
 * answer at most, and a rejection if it is dropped unanswered.
 */
#include "base/reply.h"

#include <gtest/gtest.h>

#include <optional>

namespace lumaret {
namespace {

struct Answer {
  bool ok = false;
  OrderedJson value;
};

// The callback holds a reference to the optional, which must outlive the Reply and its copies
// because destroying the last one can still call it.
Reply recording(std::optional<Answer>& into) {
  return Reply([&into](bool ok, OrderedJson value) { into = Answer{ok, std::move(value)}; });
}

TEST(Reply, RejectionTextsLeaveWithoutTokens) {
  std::optional<Answer> got;
  recording(got).reject("Not allowed to open path /x?X-Plex-Token=abc and /y?X%2DPlex%2DToken=def");
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->ok);
  EXPECT_EQ(got->value, "Not allowed to open path /x?X-Plex-Token=REDACTED and /y?X%2DPlex%2DToken=REDACTED");

  std::optional<Answer> failed;
  recording(failed).respond(Outcome::fail("save_url http://h/f?x-plex-token=abc"));
  EXPECT_EQ(failed->value, "save_url http://h/f?x-plex-token=REDACTED");
}

TEST(Reply, AnswersOnceAndRejectsWhenDroppedUnanswered) {
  int calls = 0;
  std::optional<Answer> got;
  {
    Reply reply([&](bool ok, OrderedJson value) {
      ++calls;
      got = Answer{ok, std::move(value)};
    });
    Reply copy = reply;
    // The copy shares the answered state, so the later reject on the original is ignored, and so
    // is the end of the block.
    copy.resolve(Json{{"a", 1}});
    reply.reject("later");
  }
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(got->ok);

  std::optional<Answer> dropped;
  { Reply unanswered = recording(dropped); }
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(dropped->ok);
  EXPECT_EQ(dropped->value, kUnansweredText);
}

}  // namespace
}  // namespace lumaret
