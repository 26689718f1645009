/*
 * Turns a process's smaps listing into Mapping records and reads its memory through two /proc
 * descriptors that a ProcessMemory keeps open for its lifetime. Text is read through the same loop
 * as raw bytes, while page presence comes from the page map alone. Construction reports no failure
 * itself: a mem file that did not open shows in ok().
 */
#include "platform/linux/process_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace lumaret::platform {
namespace {

// Mapping lines start with a lower-case hex address, detail lines such as "Rss:" or "VmFlags:"
// with a capital, so the first character tells them apart.
bool is_header(const std::string& line) {
  return !line.empty() && ((line[0] >= '0' && line[0] <= '9') || (line[0] >= 'a' && line[0] <= 'f'));
}

}  // namespace

std::vector<Mapping> read_mappings(pid_t pid) {
  std::vector<Mapping> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  while (std::getline(in, line)) {
    if (is_header(line)) {
      Mapping m;
      std::istringstream fields(line);
      std::string range, dev, inode;
      fields >> range >> m.perms >> std::hex >> m.offset >> dev >> inode;
      size_t dash = range.find('-');
      m.start = std::strtoull(range.substr(0, dash).c_str(), nullptr, 16);
      m.end = std::strtoull(range.substr(dash + 1).c_str(), nullptr, 16);
      // Takes the rest of the line, so a path with spaces stays whole; for anonymous memory
      // nothing is left and the path stays empty.
      std::getline(fields >> std::ws, m.path);
      out.push_back(std::move(m));
    } else if (!out.empty() && line.starts_with("Anonymous:")) {
      out.back().anonymous_kb = std::strtoull(line.c_str() + 10, nullptr, 10);
    } else if (!out.empty() && line.starts_with("VmFlags:")) {
      std::istringstream flags(line.substr(8));
      std::string flag;
      while (flags >> flag) out.back().dont_dump |= flag == "dd";
    }
  }
  return out;
}

ProcessMemory::ProcessMemory(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  mem_fd_ = open((base + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  pagemap_fd_ = open((base + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
}

ProcessMemory::~ProcessMemory() {
  if (mem_fd_ >= 0) close(mem_fd_);
  if (pagemap_fd_ >= 0) close(pagemap_fd_);
}

bool ProcessMemory::read(uint64_t address, void* out, size_t size) const {
  auto* at = static_cast<char*>(out);
  while (size > 0) {
    ssize_t n = pread(mem_fd_, at, size, static_cast<off_t>(address));
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes also ends the read, since trying again could loop forever.
    if (n <= 0) return false;
    at += n;
    address += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ProcessMemory::read_text(uint64_t address, size_t limit, std::string& out) const {
  out.clear();
  char chunk[256];
  while (out.size() < limit) {
    // Never read across a page end in one go: the next page may not exist.
    size_t to_page_end = kPageSize - (address % kPageSize);
    // From an address ending in 0xff0 the first chunk is 16 bytes, the following ones 256.
    size_t n = std::min(sizeof chunk, to_page_end);
    if (!read(address, chunk, n)) return false;
    if (const void* nul = std::memchr(chunk, '\0', n)) {
      out.append(chunk, static_cast<const char*>(nul) - chunk);
      return true;
    }
    out.append(chunk, n);
    address += n;
  }
  return false;
}

std::vector<bool> ProcessMemory::pages_in_use(uint64_t address, size_t pages) const {
  std::vector<bool> out(pages, true);  // without a page map, copy everything
  if (pagemap_fd_ < 0) return out;
  constexpr uint64_t kPresent = 1ULL << 63;
  constexpr uint64_t kSwapped = 1ULL << 62;
  std::vector<uint64_t> entries(pages);
  // One 8-byte entry per page: address 0x3000 is page 3, whose entry starts at byte 24.
  const off_t at = static_cast<off_t>(address / kPageSize * sizeof(uint64_t));
  ssize_t n = pread(pagemap_fd_, entries.data(), pages * sizeof(uint64_t), at);
  // After a short read the unfilled entries are zero and would pass for holes, so every page is
  // reported in use instead.
  if (n != static_cast<ssize_t>(pages * sizeof(uint64_t))) return out;
  for (size_t i = 0; i < pages; ++i) out[i] = (entries[i] & (kPresent | kSwapped)) != 0;
  return out;
}

}  // namespace lumaret::platform
