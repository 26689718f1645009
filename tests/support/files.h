#pragma once
// A whole file read or written in one call, for tests that set up or check files on disk.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace lumaret::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the folders on the way first.
inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace lumaret::testing
