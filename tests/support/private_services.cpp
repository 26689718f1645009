#include "support/private_services.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace lumaret::testing {
namespace {

// Runs `argv` as a daemon that dies with this process and gives the first line it writes to
// descriptor 3, or "" when it wrote none within half a minute. Its other output goes nowhere:
// whatever it starts must not hold the test runner's pipes open after the test.
std::string start_daemon(const char* const argv[]) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "";
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    ::dup2(out[1], 3);  // the descriptor each command line names; dup2 clears close-on-exec
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  pollfd ready{out[0], POLLIN, 0};
  char c;
  while (pid > 0 && ::poll(&ready, 1, 30000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  if (line.empty()) std::fprintf(stderr, "The test's own %s did not start: is it installed?\n", argv[0]);
  return line;
}

bool start_screen() {
  // -noreset: a server that starts over when its last client leaves drops one connecting then.
  const char* const argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                              "-noreset", nullptr};
  const std::string number = start_daemon(argv);
  if (number.empty()) return false;
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

bool start_bus() {
  const char* const argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3", nullptr};
  const std::string address = start_daemon(argv);
  if (address.empty()) return false;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  return true;
}

}  // namespace

bool use_private_screen() {
  static const bool started = start_screen();
  return started;
}

bool use_private_session_bus() {
  static const bool started = start_bus();
  return started;
}

}  // namespace lumaret::testing
