#pragma once
// A shell command line run to its end, for tests that check what a program or script says.
#include <array>
#include <cstdio>
#include <string>

namespace lumaret::testing {

struct CommandOutput {
  int status = -1;  // as pclose gives it
  std::string text;  // standard output and standard error together
};

// Runs a command line made only of the test's own paths.
inline CommandOutput run_command(const std::string& command) {
  CommandOutput out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.text.append(buffer.data(), n);
  out.status = pclose(pipe);
  return out;
}

}  // namespace lumaret::testing
