#pragma once
// The updater's two transfers: the manifest into memory, the package into a file. Only https
// addresses, and http to this computer's loopback (the tests' update server). Failures throw
// UpdateError with a sentence.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace lumaret::shell {

// Throws UpdateError unless `url` may be fetched by the updater.
void check_update_address(const std::string& url);

struct FetchLimits {
  long connect_seconds = 15;
  long stall_seconds = 30;     // less than the lowest rate for this long ends the transfer
  long lowest_rate = 1;        // bytes a second; 1: only a transfer that moves nothing stalls
  long total_seconds = 0;      // 0: no overall limit
  std::uint64_t max_bytes = 0;  // 0: none
};

std::string fetch_text(const std::string& url, const FetchLimits& limits);

struct FetchProgress {
  std::function<void(std::uint64_t content_length)> started;  // 0 when the length is unknown
  std::function<void(std::uint64_t chunk_length)> chunk;
};

// Writes the body to `file` (created, or truncated).
void fetch_to_file(const std::string& url, const std::filesystem::path& file, const FetchLimits& limits,
                   const FetchProgress& progress);

}  // namespace lumaret::shell
