// What a dump may not hold: a thread's stack goes in from where the thread stands, so what
// finished calls left further down (a token a worker answered with) stays out, while gdb still
// unwinds every thread from the dump.
#include <gtest/gtest.h>

#include <regex>

#include "child_run.h"

namespace lumaret::testing {
namespace {

// diag_child writes it into the far end of a frame that it then leaves (hold_secret_and_return).
constexpr std::string_view kSecret = "SECRET-TOKEN-q4Zk8Wm2Px7Rv3Ny6Ht9";

struct SecretCase {
  const char* name;
  std::vector<std::string> args;  // the child's mode and its arguments after the log folder
  const char* kind;               // of the dump
  const char* focus_frame;        // where the first thread stands
};

const SecretCase kSecretCases[] = {
    // The keeper and the crashing main thread both left the secret behind; the crash handler
    // runs on the alternate signal stack.
    {"crash", {"secret-crash"}, "crash", "crash_null_write"},
    // The keeper left it; the UI thread is held in its freeze by the watchdog's signal.
    {"hang", {"secret-hang", "6"}, "hang", "freeze_ui"},
};

class DumpSecrets : public ::testing::TestWithParam<SecretCase> {
 protected:
  void SetUp() override {
    base = std::filesystem::path(::testing::TempDir()) / "secret" / (std::string(GetParam().name) + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    dir = base / "logs";
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove_all(base);
  }

  std::filesystem::path base;
  std::filesystem::path dir;
};

// gdb's "thread apply all bt" output, one text per thread.
std::vector<std::string> thread_backtraces(const std::string& out) {
  std::vector<std::string> threads;
  for (size_t at = out.find("\nThread "); at != std::string::npos;) {
    const size_t next = out.find("\nThread ", at + 1);
    threads.push_back(out.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
  return threads;
}

TEST_P(DumpSecrets, TheDumpLacksWhatFinishedCallsLeftAndShowsEveryThreadsBacktrace) {
  const SecretCase& c = GetParam();
  std::vector<std::string> args{c.args.front(), dir.string()};
  args.insert(args.end(), c.args.begin() + 1, c.args.end());
  ChildRun child = run_child(args, base / "output.txt");
  const std::vector<long> ours = reported_numbers(child.standard_error, "threads:");
  ASSERT_EQ(ours.size(), 3u) << child.standard_error;  // the main thread, the watchdog, the keeper

  const auto written = dumps(dir, c.kind);
  ASSERT_EQ(written.size(), 1u) << read_text(dir / "diagnostics.log");
  const std::string bytes = read_text(written[0]);
  EXPECT_EQ(bytes.find(kSecret), std::string::npos) << "the secret is at offset " << bytes.find(kSecret);

  const std::string out = gdb(written[0], {"info threads", "bt 12", "thread apply all bt 40"}, base / "gdb.txt");
  for (long tid : ours) EXPECT_TRUE(lists_thread(out, tid)) << "no thread " << tid << " in\n" << out;
  const std::vector<std::string> threads = thread_backtraces(out);
  ASSERT_GE(threads.size(), ours.size()) << out;
  for (const std::string& t : threads) {
    // Unwound past its innermost frame, down to where the thread began.
    EXPECT_NE(t.find("\n#1 "), std::string::npos) << t;
    EXPECT_EQ(t.find("Backtrace stopped"), std::string::npos) << t;
    EXPECT_TRUE(t.find(" in start_thread ") != std::string::npos || t.find(" in main") != std::string::npos) << t;
  }
  // The current thread's backtrace comes between the thread list and the threads one by one.
  const std::string first = out.substr(0, out.find("\nThread "));
  EXPECT_NE(first.find(c.focus_frame, first.find("\n#0 ")), std::string::npos) << out;
  EXPECT_NE(out.find("wait_for_next_command"), std::string::npos) << out;
  EXPECT_NE(out.find("watchdog_loop"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Dumps, DumpSecrets, ::testing::ValuesIn(kSecretCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumaret::testing
