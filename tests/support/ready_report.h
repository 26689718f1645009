#pragma once
// What a program started with LUMARET_REPORT_READY writes on its standard output: a line that
// starts "ready " once its window is drawn.
#include <unistd.h>

#include <string>

namespace lumaret::testing {

inline bool says_ready(const std::string& said) { return said.find("ready ") != std::string::npos; }

// Reads `fd` until the program says it is ready or every writer of the pipe is gone (the program
// ended); gives what it said. No deadline of its own: however long a loaded machine takes to draw
// the window, one of the two comes.
inline std::string read_until_ready(int fd) {
  std::string said;
  while (!says_ready(said)) {
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<size_t>(n));
  }
  return said;
}

}  // namespace lumaret::testing
