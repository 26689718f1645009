// The real program: its setup hook turns diagnostics on in the log folder, and a crash of the
// running GTK and WebKit process leaves a line and a core that gdb opens, written by the
// program's own helper mode. Needs the desktop session that scripts/with-session.sh makes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>


#include "child_run.h"
#include "support/ready_report.h"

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

struct ProgramCrash {
  int signal;
  const char* name;  // the crash's name in the log line
};

class Program : public ::testing::TestWithParam<ProgramCrash> {};

// Each kind of crash a GTK and WebKit program dies of: a fault, and the breakpoint of a release
// assertion or of a fatal GLib error, and a system call a filter refused.
TEST_P(Program, ACrashOfTheRunningProgramIsRecorded) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the desktop session of scripts/with-session.sh";
  const ProgramCrash& c = GetParam();
  const auto base = std::filesystem::path(::testing::TempDir()) / ("program-" + std::to_string(getpid()) + "-" + sigabbrev_np(c.signal));
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  const auto logs = base / "state" / "tv.lumaret.desktop" / "logs";

  int ready_pipe[2];
  ASSERT_EQ(pipe(ready_pipe), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("XDG_STATE_HOME", (base / "state").c_str(), 1);
    setenv("LUMARET_REPORT_READY", "1", 1);
    freopen((base / "output.txt").c_str(), "w", stderr);
    dup2(ready_pipe[1], STDOUT_FILENO);
    close(ready_pipe[0]);
    execl(LUMARET_PROGRAM, LUMARET_PROGRAM, nullptr);
    _exit(127);
  }
  close(ready_pipe[1]);
  // The crash comes once the window is drawn: the page's processes run, and the watchdog, which
  // starts last in the setup hook, is there.
  const std::string said = read_until_ready(ready_pipe[0]);
  int status = 0;
  if (!says_ready(said) || !has_thread(pid, "ui-watchdog")) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(ready_pipe[0]);
    FAIL() << "the program ended before it drew its window with its watchdog running: " << said
           << read_text(base / "output.txt");
  }
  EXPECT_EQ(mode_of(logs), 0700u);


  kill(pid, c.signal);
  waitpid(pid, &status, 0);
  close(ready_pipe[0]);  // only now: a write into a closed pipe would end the program first
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;

  auto entries = log_entries(logs);
  ASSERT_EQ(entries.size(), 1u) << read_text(logs / "diagnostics.log");
  EXPECT_NE(entries[0].find(std::string("UTC  crash: ") + c.name + " at "), std::string::npos) << entries[0];
  auto cores = dumps(logs, "crash");
  ASSERT_EQ(cores.size(), 1u);
  EXPECT_EQ(mode_of(cores[0]), 0600u);
  const std::string out = run_program({"/usr/bin/gdb", "-batch", "-nx", "-ex", "bt 3", "-ex", "thread apply all bt 40",
                                       LUMARET_PROGRAM, cores[0].string()},
                                      base / "gdb.txt")
                              .standard_error;
  EXPECT_NE(out.find(std::string("Program terminated with signal SIG") + sigabbrev_np(c.signal)), std::string::npos) << out;
  EXPECT_NE(out.find("#0 "), std::string::npos) << out;
  EXPECT_NE(out.find("watchdog_loop"), std::string::npos) << out;  // every thread's stack is there
  if (!HasFailure()) std::filesystem::remove_all(base);
}

INSTANTIATE_TEST_SUITE_P(Signals, Program,
                         ::testing::Values(ProgramCrash{SIGSEGV, "access violation"}, ProgramCrash{SIGTRAP, "exception"},
                                           ProgramCrash{SIGSYS, "exception"}),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param.signal)); });

}  // namespace
}  // namespace lumaret::testing
