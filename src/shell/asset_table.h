#pragma once
// The built page, compressed with brotli and compiled into the executable.
#include <cstddef>
#include <span>
#include <string_view>

namespace lumaret::shell {

struct Asset {
  std::string_view path;                      // from the page root, begins with "/"
  std::span<const unsigned char> compressed;  // brotli
  std::size_t size;                           // bytes once decompressed
};

// Sorted by path.
std::span<const Asset> asset_table();

}  // namespace lumaret::shell
