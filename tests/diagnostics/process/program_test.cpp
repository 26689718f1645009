// The real program: its setup hook turns diagnostics on in the log folder, and a crash of the
// running GTK and WebKit process leaves a line and a core that gdb opens, written by the
// program's own helper mode. Needs the desktop session that scripts/with-session.sh makes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "child_run.h"

namespace lumaret::testing {
namespace {

bool has_thread(pid_t pid, const std::string& name) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string comm = read_text(task.path() / "comm");
    if (comm == name + "\n") return true;
  }
  return false;
}

TEST(Program, ACrashOfTheRunningProgramIsRecorded) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the desktop session of scripts/with-session.sh";
  const auto base = std::filesystem::path(::testing::TempDir()) / ("program-" + std::to_string(getpid()));
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  const auto logs = base / "state" / "tv.lumaret.desktop" / "logs";

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("XDG_STATE_HOME", (base / "state").c_str(), 1);
    freopen((base / "output.txt").c_str(), "w", stdout);
    dup2(STDOUT_FILENO, STDERR_FILENO);
    execl(LUMARET_PROGRAM, LUMARET_PROGRAM, nullptr);
    _exit(127);
  }
  // The watchdog starts last in the setup hook: once it runs, the crash handlers are in place.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!has_thread(pid, "ui-watchdog") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(has_thread(pid, "ui-watchdog")) << read_text(base / "output.txt");
  EXPECT_EQ(mode_of(logs), 0700u);

  kill(pid, SIGSEGV);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;

  auto entries = log_entries(logs);
  ASSERT_EQ(entries.size(), 1u) << read_text(logs / "diagnostics.log");
  EXPECT_NE(entries[0].find("UTC  crash: access violation at "), std::string::npos) << entries[0];
  auto cores = dumps(logs, "crash");
  ASSERT_EQ(cores.size(), 1u);
  EXPECT_EQ(mode_of(cores[0]), 0600u);
  const std::string out = run_program({"/usr/bin/gdb", "-batch", "-nx", "-ex", "bt 3", "-ex", "thread apply all bt 40",
                                       LUMARET_PROGRAM, cores[0].string()},
                                      base / "gdb.txt")
                              .standard_error;
  EXPECT_NE(out.find("Program terminated with signal SIGSEGV"), std::string::npos) << out;
  EXPECT_NE(out.find("#0 "), std::string::npos) << out;
  EXPECT_NE(out.find("watchdog_loop"), std::string::npos) << out;  // every thread's stack is there
  if (!HasFailure()) std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace lumaret::testing
