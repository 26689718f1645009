// Crashes in a child process: one log line naming the signal and the faulting module, one
// dump that gdb opens at the crash, and a process that still dies of its signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "child_run.h"

namespace lumaret::testing {
namespace {

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base = std::filesystem::path(::testing::TempDir()) / "crash" / (std::string(info->name()) + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    dir = base / "logs";
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
  }
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove_all(base);
  }
  ChildRun run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> all{args.front(), dir.string()};
    all.insert(all.end(), args.begin() + 1, args.end());
    return run_child(all, base / "output.txt", env);
  }
  std::string gdb_output(const std::filesystem::path& core, std::vector<std::string> commands) {
    return gdb(core, commands, base / "gdb.txt");
  }

  std::filesystem::path base;
  std::filesystem::path dir;
};

struct CrashCase {
  const char* mode;
  int signal;
  const char* name;    // the crash's name in the log line
  const char* module;  // the file holding the faulting instruction
  const char* frame;   // a function gdb must show in the crashing thread's backtrace
};

class CrashCases : public CrashTest, public ::testing::WithParamInterface<CrashCase> {};

const CrashCase kCrashes[] = {
    {"segv-thread", SIGSEGV, "access violation", "diag_child", "crash_null_write"},
    {"fpe", SIGFPE, "integer division by zero", "diag_child", "crash_divide"},
    {"ill", SIGILL, "illegal instruction", "diag_child", "crash_trap"},
    {"bus", SIGBUS, "exception", "diag_child", "crash_bus"},
    {"abort", SIGABRT, "fail-fast (security check)", "libc.so.6", "crash_abort"},
    {"stack-overflow", SIGSEGV, "stack overflow", "diag_child", "crash_recurse"},
    {"breakpoint", SIGTRAP, "exception", "diag_child", "crash_breakpoint"},
    {"bad-system-call", SIGSYS, "exception", "diag_child", "crash_refused_system_call"},
};

TEST_P(CrashCases, OneLineOneDumpAndTheProcessDiesOfItsSignal) {
  const CrashCase& c = GetParam();
  ChildRun child = run({c.mode});
  EXPECT_TRUE(child.killed_by(c.signal)) << "status " << child.status << "\n" << child.standard_error;

  auto crash_dumps = dumps(dir, "crash");
  ASSERT_EQ(crash_dumps.size(), 1u);
  const std::filesystem::path core = crash_dumps[0];
  EXPECT_TRUE(std::regex_match(core.filename().string(),
                               std::regex(R"(lumaret-crash-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-v0\.1\.0-beta\.18\.dmp)")))
      << core;
  EXPECT_TRUE(dumps(dir, "hang").empty());

  auto entries = log_entries(dir);
  ASSERT_EQ(entries.size(), 1u) << read_text(dir / "diagnostics.log");
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", c.signal);
  std::smatch m;
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC  crash: )" + std::regex_replace(std::string(c.name), std::regex(R"([()])"), R"(\$&)") +
                        " at ([^+ ]+)\\+0x([0-9a-f]+) \\(" + code + "\\); wrote (.+)");
  ASSERT_TRUE(std::regex_match(entries[0], m, line)) << entries[0];
  EXPECT_EQ(m[1].str(), c.module);
  EXPECT_EQ(m[3].str(), core.string());

  // The module offset is the instruction's place in its file: addr2line names the function.
  if (std::string(c.module) == "diag_child") {
    std::string where = run_program({"/usr/bin/addr2line", "-f", "-e", DIAG_CHILD, "0x" + m[2].str()}, base / "a2l.txt")
                            .standard_error;
    EXPECT_NE(where.find(c.frame), std::string::npos) << where;
  }

  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "diagnostics.log"), 0600u);
  EXPECT_EQ(mode_of(core), 0600u);

  const std::string bt = gdb_output(core, {"bt 12"});
  EXPECT_NE(bt.find(std::string("Program terminated with signal SIG") + sigabbrev_np(c.signal)), std::string::npos) << bt;
  EXPECT_NE(bt.find(c.frame), std::string::npos) << bt;
  EXPECT_NE(bt.find("#0"), std::string::npos) << bt;
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashCases, ::testing::ValuesIn(kCrashes),
                         [](const auto& info) { return std::regex_replace(info.param.mode, std::regex("-"), "_"); });

TEST_F(CrashTest, TwoThreadsFaultingTogetherLeaveOneDumpAndOneLine) {
  ChildRun child = run({"two-threads"});
  EXPECT_TRUE(child.killed_by(SIGSEGV)) << child.status;
  EXPECT_EQ(dumps(dir, "crash").size(), 1u);
  EXPECT_EQ(log_entries(dir).size(), 1u);
}

TEST_F(CrashTest, HandsOnToTheHandlerItReplacedOnceEvenWhenInstalledAgain) {
  ChildRun child = run({"chain"});
  EXPECT_TRUE(child.killed_by(SIGSEGV)) << child.status << child.standard_error;
  auto entries = log_entries(dir);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find("crash: access violation at diag_child+0x"), std::string::npos) << entries[0];
  const std::string marker = "previous handler ran\n";
  const size_t first = child.standard_error.find(marker);
  ASSERT_NE(first, std::string::npos) << child.standard_error;
  EXPECT_EQ(child.standard_error.find(marker, first + 1), std::string::npos) << child.standard_error;
}

TEST_F(CrashTest, ADumpThatCannotBeWrittenIsLoggedWithTheReasonAndKeepsItsFile) {
  ChildRun child = run({"small-file-limit"});
  EXPECT_TRUE(child.killed_by(SIGSEGV)) << child.status;
  auto entries = log_entries(dir);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(std::regex_match(entries[0], std::regex(R"(\S+ \S+ UTC  crash: access violation at diag_child\+0x[0-9a-f]+ )"
                                                      R"(\(0x0000000B\); no dump: cannot write the dump: File too large \(os error 27\))")))
      << entries[0];
  EXPECT_EQ(dumps(dir, "crash").size(), 1u);  // the partial file stays and counts at the next pruning
}

TEST_F(CrashTest, WithoutDiagnosticsACrashWritesNothingAndStillKills) {
  ChildRun child = run({"off"});
  EXPECT_TRUE(child.killed_by(SIGSEGV)) << child.status;
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(CrashTest, EveryThreadIsInTheCoreWithTheCrashingOneFirst) {
  ChildRun child = run({"segv-thread"});
  ASSERT_TRUE(child.killed_by(SIGSEGV));
  auto crash_dumps = dumps(dir, "crash");
  ASSERT_EQ(crash_dumps.size(), 1u);
  const std::string threads = gdb_output(crash_dumps[0], {"info threads"});
  // The crashing thread first (current), the main thread and the watchdog besides it.
  EXPECT_TRUE(std::regex_search(threads, std::regex(R"(\* 1 +(Thread 0x[0-9a-f]+ \()?LWP \d+\)? +.*crash_null_write)"))) << threads;
  EXPECT_TRUE(std::regex_search(threads, std::regex(R"(\n +3 +(Thread 0x[0-9a-f]+ \()?LWP)"))) << threads;
}

// The threads that gdb finds in a dump lack none of `tids`.
::testing::AssertionResult holds_threads(const std::string& info_threads, const std::vector<long>& tids) {
  if (tids.empty()) return ::testing::AssertionFailure() << "the child named no threads";
  for (long tid : tids) {
    if (!lists_thread(info_threads, tid)) return ::testing::AssertionFailure() << "no thread " << tid << " in\n" << info_threads;
  }
  return ::testing::AssertionSuccess();
}

std::string regex_quoted(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The dump helper takes longer to start than the watchdog's hang limit, as on a loaded machine,
// while the UI thread's own crash is recorded: no hang is reported and no second dump fights
// the crash's helper for the threads.
TEST_F(CrashTest, ACrashRecordedForLongerThanTheHangLimitIsOneDumpOfEveryThreadAndOneLine) {
  ChildRun child = run({"crash-ui"}, {"DIAG_CHILD_HELPER_DELAY_MS=8000"});
  EXPECT_TRUE(child.killed_by(SIGSEGV)) << child.status << child.standard_error;
  EXPECT_TRUE(dumps(dir, "hang").empty());
  auto crash_dumps = dumps(dir, "crash");
  ASSERT_EQ(crash_dumps.size(), 1u);
  auto entries = log_entries(dir);
  ASSERT_EQ(entries.size(), 1u) << read_text(dir / "diagnostics.log");
  EXPECT_TRUE(std::regex_match(entries[0], std::regex(R"(\S+ \S+ UTC  crash: access violation at diag_child\+0x[0-9a-f]+ )"
                                                      R"(\(0x0000000B\); wrote )" + regex_quoted(crash_dumps[0].string()))))
      << entries[0];
  const std::string threads = gdb_output(crash_dumps[0], {"info threads"});
  EXPECT_TRUE(holds_threads(threads, reported_numbers(child.standard_error, "threads:"))) << child.standard_error;
  EXPECT_TRUE(std::regex_search(threads, std::regex(R"(\* 1 +.*crash_null_write)"))) << threads;
}

// A worker crashes while the watchdog's hang dump of the frozen UI thread is under way: the hang
// dump is finished first, then the crash's own; each holds every thread, and each has its line.
TEST_F(CrashTest, ACrashDuringAHangDumpWaitsForItThenWritesItsOwnWithEveryThread) {
  // Two helpers at once would start together: each waits for the other (or 3 s when none comes).
  ChildRun child = run({"crash-during-hang-dump"}, {"DIAG_CHILD_HELPER_DELAY_MS=3000", "DIAG_CHILD_HELPERS_MEET=1"});
  EXPECT_TRUE(child.killed_by(SIGSEGV)) << child.status << child.standard_error;
  auto hang_dumps = dumps(dir, "hang");
  auto crash_dumps = dumps(dir, "crash");
  ASSERT_EQ(hang_dumps.size(), 1u);
  ASSERT_EQ(crash_dumps.size(), 1u);
  auto entries = log_entries(dir);
  ASSERT_EQ(entries.size(), 2u) << read_text(dir / "diagnostics.log");
  EXPECT_TRUE(std::regex_match(entries[0], std::regex(R"(\S+ \S+ UTC  UI thread stopped answering for \d+s; wrote )" +
                                                      regex_quoted(hang_dumps[0].string()))))
      << entries[0];
  EXPECT_TRUE(std::regex_match(entries[1], std::regex(R"(\S+ \S+ UTC  crash: access violation at diag_child\+0x[0-9a-f]+ )"
                                                      R"(\(0x0000000B\); wrote )" + regex_quoted(crash_dumps[0].string()))))
      << entries[1];

  const std::vector<long> ours = reported_numbers(child.standard_error, "threads:");
  EXPECT_EQ(ours.size(), 3u) << child.standard_error;  // the UI thread, the watchdog, the worker
  const std::string crash_threads = gdb_output(crash_dumps[0], {"info threads"});
  EXPECT_TRUE(holds_threads(crash_threads, ours));
  EXPECT_TRUE(std::regex_search(crash_threads, std::regex(R"(\* 1 +.*crash_null_write)"))) << crash_threads;
  const std::string hang_threads = gdb_output(hang_dumps[0], {"info threads", "bt 8"});
  EXPECT_TRUE(holds_threads(hang_threads, ours));
  EXPECT_NE(hang_threads.find("freeze_ui"), std::string::npos) << hang_threads;
}

// Another process traces one thread, so the helper cannot stop it: the dump of the others is
// written, and the line says what is missing instead of "wrote".
TEST_F(CrashTest, ADumpLackingAThreadSaysSoInItsLine) {
  ChildRun child = run({"crash-beside-traced-thread"});
  EXPECT_TRUE(child.killed_by(SIGSEGV)) << child.status << child.standard_error;
  auto crash_dumps = dumps(dir, "crash");
  ASSERT_EQ(crash_dumps.size(), 1u);
  auto entries = log_entries(dir);
  ASSERT_EQ(entries.size(), 1u) << read_text(dir / "diagnostics.log");
  const std::vector<long> traced = reported_numbers(child.standard_error, "traced:");
  ASSERT_EQ(traced.size(), 1u) << child.standard_error;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      entries[0], m,
      std::regex(R"(\S+ \S+ UTC  crash: access violation at diag_child\+0x[0-9a-f]+ \(0x0000000B\); )"
                 "incomplete dump " + regex_quoted(crash_dumps[0].string()) + R"(: 1 of (\d+) threads missing: )"
                 "cannot attach to thread " + std::to_string(traced[0]) + R"(: Operation not permitted \(os error 1\))")))
      << entries[0];
  const std::string info = gdb_output(crash_dumps[0], {"info threads"});
  EXPECT_EQ(thread_count(info) + 1, std::stoul(m[1])) << info;
  EXPECT_FALSE(lists_thread(info, traced[0])) << info;
  std::vector<long> others = reported_numbers(child.standard_error, "threads:");
  std::erase(others, traced[0]);
  EXPECT_TRUE(holds_threads(info, others));
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(\* 1 +.*crash_null_write)"))) << info;
}

}  // namespace
}  // namespace lumaret::testing
