#pragma once
// Replacing the running process with a fresh start of the same program.
#include <filesystem>
#include <string>
#include <vector>

namespace lumaret::platform {

struct ProcessImage {
  std::filesystem::path executable;
  std::vector<std::string> args;  // args[0] as the program was started
};

// This process's arguments, with its executable's file name in `folder` (the folder it was
// started from: an update may have moved the running file away since).
ProcessImage current_process_image(const std::filesystem::path& folder);

// Executes `image` in place of this process, with every inherited file descriptor but the
// standard three closed. Returns only on failure, with the errno value.
int replace_process(const ProcessImage& image);

}  // namespace lumaret::platform
