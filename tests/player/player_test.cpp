/*
 * Runs the player commands against a generated clip and checks what the page would be told:
 * answers, refusals and "mpv" events. The tests make their own shell, so player state and
 * collected events are not shared between them. A typical one starts the player, loads the clip,
 * and pumps until an event or a property shows the expected state, since playback moves on after a
 * command has already answered.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <clocale>
#include <filesystem>
#include <optional>

#include "player/player_commands.h"
#include "player_fixture.h"

namespace lumaret::testing {
namespace {

using player::player_get;
using player::player_set;

// A test pattern made by libavfilter, so no media file is needed. It lasts 60 s, which leaves room
// for the seek to 30, and its 25 frames a second are well above the pace of position reports.
constexpr const char* kClip = "av://lavfi:testsrc=duration=60:size=320x240:rate=25";

TEST(PlayerTest, CommandsBeforeTheFirstStartAnswerThatThePlayerHasNotStarted) {
  auto& app = make_shell({.page_html = "", .with_mini = false});
  EXPECT_EQ(error_of(app.call([&] { return player_get(app, "pause"); })), "The player has not started.");
  EXPECT_EQ(error_of(app.call([&] { return player_set(app, "pause", true); })), "The player has not started.");
  EXPECT_EQ(error_of(command(app, {"stop"})), "The player has not started.");
  // The layout commands have nothing to lay out yet, and remember nothing.
  EXPECT_TRUE(app.call([&] { return player::player_show(app, "main", true); }).is_ok());
  EXPECT_TRUE(app.call([&] { return player::player_rect(app, "main", player::VideoRect{1, 2, 3, 4}); }).is_ok());
  // Neither layout call may create a surface as a side effect; that is left to a start.
  EXPECT_FALSE(app.state<player::PlayerState>().surface);
}

TEST(PlayerTest, PlaysATestSourceAndReportsItThroughMpvEvents) {
  auto& app = make_shell();
  ASSERT_TRUE(init(app).is_ok()) << error_of(init(app));
  // A second start changes nothing, whatever its options.
  player::InitOptions other;
  // Were this start to apply its options, the volume would be 3; it is read back further down and
  // must still be libmpv's default of 100.
  other.hwdec = "definitely-not";
  other.extra = {{"volume", "3"}};
  EXPECT_TRUE(init(app, other).is_ok());

  EXPECT_EQ(error_of(app.call([&] { return player_get(app, "duration"); })), "duration: property unavailable");
  // The page's form of loadfile, with the playlist index that libmpv 0.35 does not take.
  ASSERT_TRUE(command(app, {"loadfile", kClip, "replace", "-1", "rebase-start-time=yes,start=none"}).is_ok());
  ASSERT_TRUE(app.pump([&] { return !mpv_events(app, "file-loaded").empty(); })) << "no file-loaded event";
  const auto loaded_at = std::chrono::steady_clock::now();
  // Reports from before this point are subtracted, so that the pace is judged over the same span
  // as the elapsed time.
  const std::size_t before = mpv_events(app, "property", "time-pos").size();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - loaded_at).count(); };
  // A loaded machine plays the clip slower than its clock: the reports are awaited, then their
  // pace is judged over the time they really took.
  ASSERT_TRUE(app.pump([&] {
    const auto positions = mpv_events(app, "property", "time-pos");
    // All three are needed: enough time to judge a pace, enough reports, and a position past one
    // second as proof that the clip moves. The last value may be null, so its type is tested
    // before it is read.
    return elapsed() >= 3 && positions.size() - before >= 3 && positions.back()["value"].is_number() &&
           positions.back()["value"].get<double>() > 1.0;
  }, 60)) << "the position did not keep being reported past one second";
  const double seconds = elapsed();
  const std::size_t during = mpv_events(app, "property", "time-pos").size() - before;
  // One report per 200 ms makes five a second; the 2 allows for the ends of the span and the
  // fraction cut off. Over 3.3 s that is 16 + 2 = 18, where a report per frame would give about
  // 82.
  EXPECT_LE(during, static_cast<std::size_t>(5 * seconds) + 2) << "at most about five a second";

  Outcome duration = app.call([&] { return player_get(app, "duration"); });
  ASSERT_TRUE(duration.is_ok() && duration.value().is_number()) << error_of(duration);
  EXPECT_GT(duration.value().get<double>(), 1.0);
  EXPECT_EQ(app.call([&] { return player_get(app, "volume"); }).value(), 100.0) << "the second start set nothing";

  // Refusals name what was refused and leave the player running.
  EXPECT_EQ(error_of(app.call([&] { return player_set(app, "pause", "sometimes"); })),
            "pause: unsupported format for accessing property");
  EXPECT_EQ(error_of(app.call([&] { return player_set(app, "no-such-property", 1); })),
            "no-such-property: property not found");
  // Errors start with the command's first word; with no words that part is empty and the colon
  // comes first.
  EXPECT_EQ(error_of(command(app, {})), ": invalid parameter");
  EXPECT_EQ(error_of(command(app, {"no-such-command", "1"})), "no-such-command: invalid parameter");
  ASSERT_TRUE(app.call([&] { return player_set(app, "pause", true); }).is_ok());
  EXPECT_EQ(app.call([&] { return player_get(app, "pause"); }).value(), true);
  ASSERT_TRUE(command(app, {"seek", "30", "absolute+exact"}).is_ok());
  // An accepted seek has not necessarily finished, so the position is asked for until it arrives;
  // 29.9 leaves a little room below 30.
  ASSERT_TRUE(app.pump([&] {
    auto p = app.call([&] { return player_get(app, "time-pos"); });
    return p.is_ok() && p.value().is_number() && p.value().get<double>() > 29.9;
  }));
  const auto events = app.events();
  // Looks through the whole run's events; those without a name yield an empty string and pass.
  for (const auto& e : events) EXPECT_NE(e.payload.value("name", ""), "display-swapchain");
}

TEST(PlayerTest, ASmallSeekWhilePausedReportsWhereThePlayerStands) {
  // Two seeks in a row while paused: the second one's position comes right after the first's
  // report, and nothing changes after it; the page must still be told it.
  auto& app = make_shell({.page_html = "", .with_mini = false});
  ASSERT_TRUE(init(app).is_ok()) << error_of(init(app));
  ASSERT_TRUE(command(app, {"loadfile", kClip, "replace", "-1", "rebase-start-time=yes,start=none"}).is_ok());
  // Waits for playback to begin before pausing, so the reports that follow come from the seeks and
  // not from the start of the file.
  ASSERT_TRUE(app.pump([&] { return !mpv_events(app, "playback-restart").empty(); })) << "no first frame";
  ASSERT_TRUE(app.call([&] { return player_set(app, "pause", true); }).is_ok());
  // The position the page was told last, or nothing if no report came yet or the latest one was
  // null.
  auto last_position = [&]() -> std::optional<double> {
    const auto positions = mpv_events(app, "property", "time-pos");
    if (positions.empty() || !positions.back()["value"].is_number()) return std::nullopt;
    return positions.back()["value"].get<double>();
  };
  auto reported_at = [&](double seconds) {
    return app.pump([&] {
      const auto at = last_position();
      return at && std::fabs(*at - seconds) < 0.05;
    });
  };
  ASSERT_TRUE(command(app, {"seek", "5", "absolute+exact"}).is_ok());
  ASSERT_TRUE(reported_at(5.0)) << "the first seek was not reported; last: " << last_position().value_or(-1);
  ASSERT_TRUE(command(app, {"seek", "5.4", "absolute+exact"}).is_ok());
  // 5.4 is only 0.4 from the 5.0 just reported, under the 1.5 that passes at once, so soon after
  // that report it is held back. Being paused, the player sends no further change to push it out;
  // it arrives only if held positions are sent once their time has come.
  EXPECT_TRUE(reported_at(5.4)) << "the page was last told " << last_position().value_or(-1) << " s; libmpv stands at "
                                << app.call([&] { return player_get(app, "time-pos"); }).value();
}

TEST(PlayerTest, ThePageCannotMakeLibmpvRunProgramsOrWriteFiles) {
  auto& app = make_shell({.page_html = "", .with_mini = false});
  // The process id keeps runs side by side apart, and the file is removed first so that a leftover
  // cannot fail the check at the end.
  const auto target = std::filesystem::path(::testing::TempDir()) / ("written-" + std::to_string(::getpid()));
  std::filesystem::remove(target);
  player::InitOptions options;
  // Two extras that name the target and one plain one: the start must succeed, drop the first two
  // and still apply the volume.
  options.extra = {{"stream-record", target.string()}, {"input-ipc-server", target.string()}, {"volume", "40"}};
  ASSERT_TRUE(init(app, options).is_ok());
  const Outcome volume = app.call([&] { return player_get(app, "volume"); });
  ASSERT_TRUE(volume.is_ok()) << volume.error();
  EXPECT_EQ(volume.value(), 40.0) << "harmless extras still apply";

  EXPECT_EQ(error_of(command(app, {"run", "touch", target.string()})), "run: not permitted");
  EXPECT_EQ(error_of(command(app, {"async", "subprocess", "touch"})), "async: not permitted");
  EXPECT_EQ(error_of(command(app, {"set", "stream-record", target.string()})), "set: not permitted");
  EXPECT_EQ(error_of(command(app, {"vf", "add", "lavfi=[psnr=stats_file=" + target.string() + "]"})), "vf: not permitted");
  // It is the options word that is refused here, not loadfile: the same command with start and
  // rebase-start-time is accepted below.
  EXPECT_EQ(error_of(command(app, {"loadfile", kClip, "replace", "-1", "start=1,stream-record=" + target.string()})),
            "loadfile: not permitted");
  // libmpv also offers its options as properties under "options/", so the name must be refused in
  // that form too.
  EXPECT_EQ(error_of(app.call([&] { return player_set(app, "options/log-file", target.string()); })),
            "options/log-file: not permitted");
  EXPECT_EQ(error_of(app.call([&] { return player_set(app, "screenshot-directory", "/"); })),
            "screenshot-directory: not permitted");
  // Reading stays allowed, which lets the test ask libmpv itself whether the extra given at the
  // start got through.
  const Outcome socket = app.call([&] { return player_get(app, "input-ipc-server"); });
  ASSERT_TRUE(socket.is_ok()) << socket.error();
  EXPECT_EQ(socket.value(), "");

  ASSERT_TRUE(command(app, {"loadfile", kClip, "replace", "-1", "rebase-start-time=yes,start=5.00"}).is_ok());
  ASSERT_TRUE(app.pump([&] { return !mpv_events(app, "file-loaded").empty(); }));
  // A second of playback gives a recording time to appear on disk before the target is looked for.
  app.pump_for(1);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(PlayerTest, StartsAndPlaysUnderALocaleThatWritesDecimalsWithAComma) {
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  // Takes up the locale from LC_ALL set above; from here on C number functions in this process
  // expect a decimal comma.
  std::setlocale(LC_ALL, "");  // as gtk_init does at a program's start
  auto& app = make_shell({.page_html = "", .with_mini = false});
  // Without this check a machine lacking the locale would keep the point, and the test would pass
  // without testing anything.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the locale de_DE.UTF-8 is missing: run scripts/bootstrap.sh";
  // libmpv refuses to create a player unless LC_NUMERIC is "C", so a start that succeeds shows the
  // comma was kept from it.
  ASSERT_TRUE(init(app).is_ok()) << error_of(init(app));
  ASSERT_TRUE(command(app, {"loadfile", kClip, "replace", "-1", "rebase-start-time=yes,start=2.50"}).is_ok());
  ASSERT_TRUE(app.pump([&] { return !mpv_events(app, "file-loaded").empty(); }));
  // The first reports can be null, so the test waits for a number before reading one.
  ASSERT_TRUE(app.pump([&] {
    auto positions = mpv_events(app, "property", "time-pos");
    return !positions.empty() && positions.back()["value"].is_number();
  }));
  // The start offset with its decimal point reached libmpv as 2.5 s.
  EXPECT_GE(mpv_events(app, "property", "time-pos").back()["value"].get<double>(), 2.49);
}

}  // namespace
}  // namespace lumaret::testing
