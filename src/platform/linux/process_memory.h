#pragma once
// Reading a stopped process: its mappings (from /proc/PID/smaps), its memory and which of its
// pages exist. Used by the dump helper while the process is held by ptrace.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lumaret::platform {

// x86-64 pages; the dump writer is built for that architecture only (core_writer.cpp).
inline constexpr uint64_t kPageSize = 4096;

struct Mapping {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t offset = 0;
  std::string perms;  // "rw-p"
  std::string path;   // "" for anonymous memory, "[stack]", "/usr/lib/…"
  uint64_t anonymous_kb = 0;
  bool dont_dump = false;  // madvise(MADV_DONTDUMP)

  bool readable() const { return perms.size() == 4 && perms[0] == 'r'; }
  bool writable() const { return perms.size() == 4 && perms[1] == 'w'; }
  bool executable() const { return perms.size() == 4 && perms[2] == 'x'; }
  bool shared() const { return perms.size() == 4 && perms[3] == 's'; }
  bool file_backed() const { return !path.empty() && path[0] == '/'; }
  bool contains(uint64_t address) const { return address >= start && address < end; }
};

std::vector<Mapping> read_mappings(pid_t pid);

class ProcessMemory {
 public:
  explicit ProcessMemory(pid_t pid);
  ~ProcessMemory();
  ProcessMemory(const ProcessMemory&) = delete;
  ProcessMemory& operator=(const ProcessMemory&) = delete;

  bool ok() const { return mem_fd_ >= 0; }
  // True when all `size` bytes were read.
  bool read(uint64_t address, void* out, size_t size) const;
  // A NUL-terminated text of at most `limit` bytes; false when none ends within it.
  bool read_text(uint64_t address, size_t limit, std::string& out) const;
  // For `pages` pages from `address`: whether each is in memory or swapped out (not a hole).
  std::vector<bool> pages_in_use(uint64_t address, size_t pages) const;

 private:
  int mem_fd_ = -1;
  int pagemap_fd_ = -1;
};

}  // namespace lumaret::platform
