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
  ChildRun run(const std::vector<std::string>& args) {
    std::vector<std::string> all{args.front(), dir.string()};
    all.insert(all.end(), args.begin() + 1, args.end());
    return run_child(all, base / "output.txt");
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

}  // namespace
}  // namespace lumaret::testing
