/*
 * Feeds made-up events and clock readings straight to the time-pos throttle and the mpv event
 * converter, so no player, window or real waiting is involved. The throttle tests give values at
 * millisecond offsets and check what passes at once and what comes out later. The converter tests
 * hand over mpv structures and compare the payload, the standard error line or the shutdown flag
 * that comes back. Both objects remember earlier calls, so within a test the order and the times
 * of the calls are part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "player/event_thread.h"

namespace lumaret::player {
namespace {

using std::chrono::milliseconds;

// Times are offsets from this fixed point, so no outcome depends on the real clock or on how fast
// the test runs.
const Clock::time_point t0{};

TEST(TimePosThrottleTest, HoldsBackSmallStepsForTwoHundredMilliseconds) {
  struct Step {
    Json value;
    int at_ms;
    bool passes;
  };
  // A value passes when it is at least 1.5 from the last one sent or at least 200 ms after it. In
  // the first row 11.4 is 1.4 from 10.0 at 190 ms and waits, while 11.6 is 1.6 away and passes at
  // 195 ms. In the second the same 10.1 fails at 199 ms and passes at 200. In the fourth 0.3 is
  // 1.3 from -1 and 0.5 exactly 1.5.
  const std::vector<std::vector<Step>> sequences = {
      // Measured against the last value sent, not the last that came.
      {{10.0, 0, true}, {10.5, 100, false}, {11.4, 190, false}, {11.6, 195, true}},
      {{10.0, 0, true}, {10.1, 199, false}, {10.1, 200, true}},
      {{10.0, 0, true}, {11.5, 1, true}, {10.0, 2, true}},  // exactly 1.5 away passes
      {{nullptr, 0, true}, {0.3, 50, false}, {0.5, 60, true}},  // null counts as -1
      {{Json::parse("7"), 0, true}, {"x", 10, true}, {"y", 20, false}},
      {{5.0, 500, true}, {5.1, 400, false}},  // a clock reading before the last counts as no time
  };
  for (const auto& sequence : sequences) {
    // A new throttle for each row: with nothing sent before, its first step has to pass, whatever
    // its value.
    TimePosThrottle throttle;
    for (const auto& step : sequence) {
      EXPECT_EQ(throttle.pass(step.value, t0 + milliseconds(step.at_ms)), step.passes)
          << step.value.dump() << " at " << step.at_ms << " ms";
    }
  }
}

TEST(TimePosThrottleTest, TheLastChangeHeldBackIsSentOnceTwoHundredMillisecondsHavePassed) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, int>> changes;  // value, at ms
    int asked_at_ms;
    std::optional<double> sent;
  };
  // The 200 ms run from the last send, not from the moment a value was held: 0.5 is held at 6 ms
  // yet due at 200, not 206. A newer held value replaces the older one, and a change that passes,
  // such as 10.2 at 210 ms, drops the 10.1 held before it.
  const std::vector<Case> cases = {
      {"a seek while paused, just after a report", {{0.061, 0}, {0.5, 6}}, 199, std::nullopt},
      {"the same, 200 ms on", {{0.061, 0}, {0.5, 6}}, 200, 0.5},
      {"the newest of several held back", {{10.0, 0}, {10.1, 50}, {10.3, 120}}, 260, 10.3},
      {"a later change went through: nothing held", {{10.0, 0}, {10.1, 50}, {10.2, 210}}, 600, std::nullopt},
      {"nothing held back", {{10.0, 0}}, 600, std::nullopt},
  };
  for (const Case& c : cases) {
    TimePosThrottle throttle;
    // The answers of pass are ignored here; what counts is the state it leaves behind for due.
    for (const auto& [value, at] : c.changes) throttle.pass(value, t0 + milliseconds(at));
    const std::optional<Json> sent = throttle.due(t0 + milliseconds(c.asked_at_ms));
    EXPECT_EQ(sent.has_value(), c.sent.has_value()) << c.what;
    // Presence was compared just above, so a mismatch is reported there and neither optional is
    // read while empty.
    if (sent && c.sent) EXPECT_EQ(sent->get<double>(), *c.sent) << c.what;
  }
  // Once sent, it is the last one sent: a small step right after it is held back again, and
  // nothing is sent twice.
  TimePosThrottle throttle;
  EXPECT_TRUE(throttle.pass(1.0, t0));
  EXPECT_FALSE(throttle.pass(1.2, t0 + milliseconds(10)));
  // Sending through due restarts the interval: 1.2 goes out at 300 ms, so 1.3 at 400 ms is 100 ms
  // and 0.1 away, is held, and falls due at 300 + 200 = 500. The empty answer at 900 ms in between
  // does not move that start.
  EXPECT_EQ(throttle.due(t0 + milliseconds(300)), Json(1.2));
  EXPECT_EQ(throttle.due(t0 + milliseconds(900)), std::nullopt);
  EXPECT_FALSE(throttle.pass(1.3, t0 + milliseconds(400)));
  EXPECT_EQ(throttle.due_at(), t0 + milliseconds(500));
}

class EventConverterTest : public ::testing::Test {
 protected:
  // Error texts come from this callback, so a status of -13 reads "text -13" and the expected
  // strings do not depend on libmpv's wording.
  EventConverter converter{[](int status) { return "text " + std::to_string(status); }};

  ConvertedEvent convert(mpv_event_id id, void* data = nullptr, int ms = 0) {
    mpv_event event{id, 0, 0, data};
    return converter.convert(event, t0 + milliseconds(ms));
  }
  // The placeholder is not valid JSON, so a missing payload cannot be mistaken for a real one.
  std::string emitted(mpv_event_id id, void* data = nullptr, int ms = 0) {
    auto out = convert(id, data, ms);
    return out.payload ? out.payload->dump() : "(nothing)";
  }
};

TEST_F(EventConverterTest, PlayerEventsBecomeTypedObjectsWithSortedKeys) {
  EXPECT_EQ(emitted(MPV_EVENT_START_FILE), R"({"type":"start-file"})");
  EXPECT_EQ(emitted(MPV_EVENT_FILE_LOADED), R"({"type":"file-loaded"})");
  EXPECT_EQ(emitted(MPV_EVENT_SEEK), R"({"type":"seek"})");
  EXPECT_EQ(emitted(MPV_EVENT_PLAYBACK_RESTART), R"({"type":"playback-restart"})");
  // Events of no use to the page, and an id the converter does not know (99), must leave all three
  // outputs empty.
  for (auto id : {MPV_EVENT_GET_PROPERTY_REPLY, MPV_EVENT_COMMAND_REPLY, MPV_EVENT_VIDEO_RECONFIG, MPV_EVENT_HOOK,
                  MPV_EVENT_NONE, static_cast<mpv_event_id>(99)}) {
    const auto out = convert(id);
    EXPECT_FALSE(out.payload || out.shutdown || !out.stderr_line.empty()) << id;
  }
  EXPECT_TRUE(convert(MPV_EVENT_SHUTDOWN).shutdown);
}

TEST_F(EventConverterTest, EndFileCarriesItsReasonAndOnlyAnErrorItsText) {
  // Reasons are plain integers so that 1 and 7, which libmpv's enum does not name, can be tried
  // too; both become "unknown".
  const std::vector<std::pair<int, std::string>> cases = {
      {0, R"({"error":null,"reason":"eof","type":"end-file"})"},
      {1, R"({"error":null,"reason":"unknown","type":"end-file"})"},
      {2, R"({"error":null,"reason":"stop","type":"end-file"})"},
      {3, R"({"error":null,"reason":"quit","type":"end-file"})"},
      {4, R"({"error":"text -13","reason":"error","type":"end-file"})"},
      {5, R"({"error":null,"reason":"redirect","type":"end-file"})"},
      {7, R"({"error":null,"reason":"unknown","type":"end-file"})"},
  };
  for (const auto& [reason, json] : cases) {
    mpv_event_end_file end{};
    end.reason = static_cast<mpv_end_file_reason>(reason);
    // Set for all the reasons, so the null in the other rows shows that the code is ignored unless
    // the reason is an error.
    end.error = -13;
    EXPECT_EQ(emitted(MPV_EVENT_END_FILE, &end), json);
  }
}

TEST_F(EventConverterTest, APositionHeldBackAtAFilesEndIsNeverSentAfterTheNextFileStarted) {
  mpv_node node{};
  node.format = MPV_FORMAT_DOUBLE;
  // The event points at node, so changing node.u.double_ below changes what the next conversion
  // reads.
  mpv_event_property position{"time-pos", MPV_FORMAT_NODE, &node};
  mpv_event_end_file end{};
  end.reason = MPV_END_FILE_REASON_STOP;
  for (const bool ended : {true, false}) {
    SCOPED_TRACE(ended ? "with an end-file" : "a start replacing a file");
    // Both rounds share one converter; starting the second at 10 s puts it far beyond the first
    // round's interval, so its 100.0 passes.
    const int base = ended ? 0 : 10000;
    node.u.double_ = 100.0;
    ASSERT_NE(emitted(MPV_EVENT_PROPERTY_CHANGE, &position, base), "(nothing)");
    node.u.double_ = 100.1;
    ASSERT_EQ(emitted(MPV_EVENT_PROPERTY_CHANGE, &position, base + 50), "(nothing)");
    if (ended) {
      // The old file's last place goes out ahead of its end, not after it.
      const ConvertedEvent out = convert(MPV_EVENT_END_FILE, &end, base + 80);
      ASSERT_TRUE(out.last_position);
      EXPECT_EQ(out.last_position->dump(), R"({"name":"time-pos","type":"property","value":100.1})");
      EXPECT_EQ(out.payload->at("type"), "end-file");
    }
    EXPECT_EQ(emitted(MPV_EVENT_START_FILE, nullptr, base + 90), R"({"type":"start-file"})");
    // At 400 ms the held 100.1 would long have been due, so an empty answer shows that the start
    // discarded it. With nothing held, the wait is a full second.
    EXPECT_EQ(converter.held_position(t0 + milliseconds(base + 400)), std::nullopt);
    EXPECT_EQ(converter.wait_seconds(t0 + milliseconds(base + 400)), 1.0);
    // The new file's first position goes out at once, however close to the old one's.
    node.u.double_ = 100.2;
    // Only 0.2 and 100 ms from the 100.0 sent earlier, this would be held back had the start not
    // reset the throttle.
    EXPECT_NE(emitted(MPV_EVENT_PROPERTY_CHANGE, &position, base + 100), "(nothing)");
  }
}

TEST_F(EventConverterTest, LogMessagesAreTrimmedRedactedAndWrittenToStandardError) {
  struct Case {
    const char* prefix;
    const char* level;
    const char* text;
    std::string line;
  };
  // Trailing white space goes from the text but stays in prefix and level; the token's value is
  // replaced while the rest of the address is kept; a byte that is not UTF-8 becomes U+FFFD, since
  // JSON text must be valid UTF-8.
  const std::vector<Case> cases = {
      {"vo/gpu", "error", "shader failed\n", "[mpv error] vo/gpu: shader failed\n"},
      {"cplayer ", "warn ", " \n \n", "[mpv warn ] cplayer : \n"},
      {"ffmpeg", "warn", "http://h/a?X-Plex-Token=abc123&x=1 failed\n",
       "[mpv warn] ffmpeg: http://h/a?X-Plex-Token=REDACTED&x=1 failed\n"},
      {"demux", "warn", "bad \xff byte", "[mpv warn] demux: bad \xEF\xBF\xBD byte\n"},
  };
  for (const auto& c : cases) {
    mpv_event_log_message msg{c.prefix, c.level, c.text, MPV_LOG_LEVEL_WARN};
    const auto out = convert(MPV_EVENT_LOG_MESSAGE, &msg);
    EXPECT_EQ(out.stderr_line, c.line);
    ASSERT_TRUE(out.payload);
    // Cuts the expected text out of the line: the 3 taken off are the two characters of ": " and
    // the final newline. For "shader failed" the separator is at 18 of 34 characters, leaving 34 -
    // 18 - 3 = 13.
    const std::string text = c.line.substr(c.line.find(": ") + 2, c.line.size() - c.line.find(": ") - 3);
    EXPECT_EQ(*out.payload, (Json{{"type", "log"}, {"level", c.level}, {"prefix", c.prefix}, {"text", text}}));
  }
}

TEST_F(EventConverterTest, PropertyChangesCarryTheirValueAndTheSwapChainNeverReachesThePage) {
  mpv_node node{};
  node.format = MPV_FORMAT_DOUBLE;
  node.u.double_ = 2.5;
  mpv_event_property volume{"volume", MPV_FORMAT_NODE, &node};
  EXPECT_EQ(emitted(MPV_EVENT_PROPERTY_CHANGE, &volume), R"({"name":"volume","type":"property","value":2.5})");
  mpv_event_property unset{"duration", MPV_FORMAT_NONE, nullptr};
  EXPECT_EQ(emitted(MPV_EVENT_PROPERTY_CHANGE, &unset), R"({"name":"duration","type":"property","value":null})");
  node.format = MPV_FORMAT_INT64;
  node.u.int64 = 1234;
  // The value is a valid integer, so it is the name alone that keeps this property back.
  mpv_event_property swapchain{"display-swapchain", MPV_FORMAT_NODE, &node};
  EXPECT_EQ(emitted(MPV_EVENT_PROPERTY_CHANGE, &swapchain), "(nothing)");

  // Only time-pos is throttled.
  node.format = MPV_FORMAT_DOUBLE;
  node.u.double_ = 1.0;
  mpv_event_property position{"time-pos", MPV_FORMAT_NODE, &node};
  EXPECT_NE(emitted(MPV_EVENT_PROPERTY_CHANGE, &position, 0), "(nothing)");
  node.u.double_ = 1.1;
  EXPECT_EQ(emitted(MPV_EVENT_PROPERTY_CHANGE, &position, 50), "(nothing)");
  // Volume shares the node, so it reports 1.1 twice, 1 ms apart; both go out, where time-pos was
  // just held back.
  EXPECT_NE(emitted(MPV_EVENT_PROPERTY_CHANGE, &volume, 60), "(nothing)");
  EXPECT_NE(emitted(MPV_EVENT_PROPERTY_CHANGE, &volume, 61), "(nothing)");
}

}  // namespace
}  // namespace lumaret::player
