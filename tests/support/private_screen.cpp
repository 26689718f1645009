/*
 * Forks an Xvfb process, waits on a pipe for the display number it picks and puts that into
 * DISPLAY. use_private_screen keeps the first outcome, so a failed start is not tried again.
 */
#include "support/private_screen.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace lumaret::testing {
namespace {

// Xvfb writes the number of the display it chose to the descriptor once it accepts clients.
bool start_server() {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would come; the changed parent
    // pid shows it.
    if (::getppid() != parent) ::_exit(1);
    ::dup2(out[1], 3);  // dup2 clears close-on-exec
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string number;
  char c;
  while (pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(out[0]);
  // Empty after a failed fork, or when the child ended without writing a number.
  if (number.empty()) {
    std::fprintf(stderr, "No X server of the test's own: is Xvfb installed?\n");
    return false;
  }
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

}  // namespace

bool use_private_screen() {
  static const bool started = start_server();
  return started;
}

}  // namespace lumaret::testing
