// The watchdog against a fake UI loop in a child process, on the real clock: the UI thread
// blocks for a while, the watchdog reports it (or not), and the hang dump shows the UI thread
// where it stood.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "child_run.h"
#include "diagnostics/watchdog.h"

namespace lumaret::testing {
namespace {

class HangTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base = std::filesystem::path(::testing::TempDir()) / "hang" / (std::string(info->name()) + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    dir = base / "logs";
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove_all(base);
  }
  ChildRun freeze(const char* seconds) { return run_child({"hang", dir.string(), seconds}, base / "output.txt"); }
  // The freeze goes on past `seconds` until the watchdog has recorded the hang, so the dump
  // finds the UI thread still frozen however late the watchdog's tick runs.
  ChildRun freeze_until_recorded(const char* seconds) {
    return run_child({"hang", dir.string(), seconds, "until-recorded"}, base / "output.txt");
  }

  std::filesystem::path base;
  std::filesystem::path dir;
};

TEST_F(HangTest, AFreezeOfSixSecondsGivesOneDumpAndTwoLines) {
  ChildRun child = freeze_until_recorded("6");
  ASSERT_TRUE(child.exited_ok()) << child.status << child.standard_error;

  auto hang_dumps = dumps(dir, "hang");
  ASSERT_EQ(hang_dumps.size(), 1u);
  EXPECT_TRUE(dumps(dir, "crash").empty());
  const std::filesystem::path core = hang_dumps[0];
  EXPECT_EQ(mode_of(core), 0600u);

  auto entries = log_entries(dir);
  ASSERT_EQ(entries.size(), 2u) << read_text(dir / "diagnostics.log");
  // The first tick that sees the stale heartbeat finds it 5 seconds old, or 6 when a loaded
  // machine runs the tick late.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(entries[0], m, std::regex(R"(\S+ \S+ UTC  UI thread stopped answering for (\d+)s; wrote )" +
                                                         std::regex_replace(core.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"))))
      << entries[0];
  EXPECT_TRUE(m[1] == "5" || m[1] == "6") << entries[0];
  ASSERT_TRUE(std::regex_match(entries[1], m, std::regex(R"(\S+ \S+ UTC  UI thread answering again after (\d+)\.(\d)s)")))
      << entries[1];
  // From the last heartbeat before the freeze to the first tick after it: at least the freeze.
  EXPECT_GE(std::stoi(m[1]), 6) << entries[1];

  // The hang dump opens at the UI thread, blocked in its freeze; every thread is there.
  const std::string bt = gdb(core, {"bt 8", "thread apply all bt 30"}, base / "gdb.txt");
  const size_t first_all = bt.find("\nThread ");
  ASSERT_NE(first_all, std::string::npos) << bt;
  EXPECT_NE(bt.substr(0, first_all).find("freeze_ui"), std::string::npos) << bt;
  EXPECT_NE(bt.find("watchdog_loop"), std::string::npos) << bt;

  // Stacks and the modules' data are in the dump; the heap is not; untouched pages are holes.
  const std::string bytes = read_text(core);
  EXPECT_NE(bytes.find("STACKMARKER-104"), std::string::npos);
  EXPECT_NE(bytes.find("DATAMARKER-102"), std::string::npos);
  EXPECT_NE(bytes.find("BSSMARKER-103"), std::string::npos);
  EXPECT_EQ(bytes.find("HEAPMARKER-105"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(stat(core.c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, st.st_size);
}

// A hang dump that takes longer than the watchdog's sleep detection (a helper slow to start, as
// in a large process or on a loaded machine) is the watchdog's own time, not a sleep: a long
// freeze stays one hang, with one dump and two lines.
TEST_F(HangTest, ALongFreezeWithASlowDumpIsOneDumpAndTwoLines) {
  ChildRun child = run_child({"hang", dir.string(), "20", "until-recorded"}, base / "output.txt",
                             {"DIAG_CHILD_HELPER_DELAY_MS=4000"});
  ASSERT_TRUE(child.exited_ok()) << child.status << child.standard_error;
  EXPECT_EQ(dumps(dir, "hang").size(), 1u);
  auto entries = log_entries(dir);
  ASSERT_EQ(entries.size(), 2u) << read_text(dir / "diagnostics.log");
  EXPECT_NE(entries[0].find("UI thread stopped answering for "), std::string::npos) << entries[0];
  std::smatch m;
  ASSERT_TRUE(std::regex_search(entries[1], m, std::regex(R"(UI thread answering again after (\d+)\.\ds$)"))) << entries[1];
  EXPECT_GE(std::stoi(m[1]), 20) << entries[1];
}

// A process stopped for eight seconds (SIGSTOP, then SIGCONT) finds its heartbeat old when it
// goes on: that is time away, like a machine's sleep, and no hang.
TEST_F(HangTest, AProcessStoppedForEightSecondsIsNoHang) {
  ChildRun child = run_child({"suspended", dir.string()}, base / "output.txt");
  ASSERT_TRUE(child.exited_ok()) << child.status << child.standard_error;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(child.standard_error, m, std::regex(R"(suspended for ([0-9.]+)s)"))) << child.standard_error;
  EXPECT_GE(std::stod(m[1]), 8.0);
  EXPECT_TRUE(dumps(dir, "hang").empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "diagnostics.log")) << read_text(dir / "diagnostics.log");
}

TEST_F(HangTest, AFreezeOfFourSecondsIsNoHang) {
  // The freeze starts just after a heartbeat; a machine that holds the thread a further second
  // past it makes a real 5 s stall, which is a hang, so such a run is not what this test judges:
  // the child freezes again, in a clean folder.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ChildRun child = freeze("4");
    ASSERT_TRUE(child.exited_ok()) << child.status << child.standard_error;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(child.standard_error, m, std::regex(R"(heartbeats stopped for ([0-9.]+)s)")))
        << child.standard_error;
    const double stopped = std::stod(m[1]);
    if (stopped >= diagnostics::kHangMs / 1000.0 && attempt < kAttempts) continue;
    ASSERT_LT(stopped, diagnostics::kHangMs / 1000.0)
        << "the UI thread was held " << m[1] << "s for a freeze of 4s, in each of " << kAttempts << " runs";
    EXPECT_TRUE(dumps(dir, "hang").empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "diagnostics.log")) << read_text(dir / "diagnostics.log");
    return;
  }
}

}  // namespace
}  // namespace lumaret::testing
