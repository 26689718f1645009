/*
 * Makes room for a new dump, then names it. Pruning lists the folder twice through one descriptor:
 * the first pass finds the four greatest names of the kind, the second unlinks the group members
 * below the least of them. Comparing names as bytes follows time because the stamp after the
 * shared prefix runs from year to second at fixed width. The dump file itself is not created here.
 */
#include "diagnostics/dump_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "diagnostics/diagnostics_log.h"

namespace lumaret::diagnostics {
namespace {

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the sequence's last byte; one cut off by the end of the name is rejected.
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, surrogates and values past 0x10FFFF: bytes C0 AF decode to 0x2F,
    // below the two-byte minimum of 0x80.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

using Name = char[256];

// Calls `visit` with the name of every entry of the open folder, from its start.
template <class Visit>
void for_each_entry(int dir_fd, Visit visit) {
  // Without the rewind, a second pass over the same descriptor would start at the end and see
  // nothing.
  if (lseek(dir_fd, 0, SEEK_SET) != 0) return;
  alignas(dirent64) char buffer[4096];
  for (;;) {
    // Fills a stack buffer with records of varying length; opendir would allocate, which a signal
    // handler must not do.
    ssize_t n = getdents64(dir_fd, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      auto* entry = reinterpret_cast<dirent64*>(buffer + at);
      at += entry->d_reclen;
      visit(entry->d_name);
    }
  }
}

// Keeps the four greatest names, greatest last.
void keep_newest(Name (&newest)[kDumpsKeptBeforeNew], int& held, const char* name) {
  // When full, a name not above the least is ignored, else the least is shifted out: 2, 4, 6, 8
  // given 5 becomes 4, 5, 6, 8.
  if (held == kDumpsKeptBeforeNew) {
    if (std::strcmp(name, newest[0]) <= 0) return;
    std::memmove(newest[0], newest[1], sizeof(Name) * (kDumpsKeptBeforeNew - 1));
    --held;
  }
  int at = held;
  while (at > 0 && std::strcmp(newest[at - 1], name) > 0) {
    std::memcpy(newest[at], newest[at - 1], sizeof(Name));
    --at;
  }
  std::strncpy(newest[at], name, sizeof(Name) - 1);
  newest[at][sizeof(Name) - 1] = '\0';
  ++held;
}

void prune(const char* dir, std::string_view prefix) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Slots from `held` on are uninitialized; newest[0] is read below only when members exceeds
  // four, and by then every slot is filled.
  Name newest[kDumpsKeptBeforeNew];
  int held = 0;
  long members = 0;
  for_each_entry(fd, [&](const char* name) {
    if (!in_dump_group(name, prefix)) return;
    ++members;
    keep_newest(newest, held, name);
  });
  // Names in one folder are unique, so "older than the fourth newest" is exactly the group
  // minus its four newest. A failed deletion (a folder of that name) is not retried.
  if (members > kDumpsKeptBeforeNew) {
    for_each_entry(fd, [&](const char* name) {
      if (in_dump_group(name, prefix) && std::strcmp(name, newest[0]) < 0) unlinkat(fd, name, 0);
    });
  }
  close(fd);
}

}  // namespace

bool in_dump_group(std::string_view name, std::string_view prefix) {
  return valid_utf8(name) && name.size() >= prefix.size() && name.starts_with(prefix) && name.ends_with(".dmp");
}

void new_dump_path_in(const char* dir, std::string_view kind, PathText& out) {
  platform::FixedText<64> prefix;
  prefix.add("lumaret-").add(kind).add("-");
  prune(dir, prefix.view());

  char stamp[32];
  utc_timestamp(stamp);
  // "2024-05-01 10:20:30" becomes "2024-05-01-10-20-30", the same width, so name order still
  // follows time.
  for (char* c = stamp; *c; ++c) {
    if (*c == ' ' || *c == ':') *c = '-';
  }
  platform::FixedText<128> name;
  name.add(prefix.view()).add(stamp).add(kDumpSuffix);
  join_path(out, dir, name.view());
}

bool new_dump_path(std::string_view kind, PathText& out) {
  const char* dir = diag_dir();
  if (!dir) return false;
  new_dump_path_in(dir, kind, out);
  return true;
}

std::optional<std::string> new_dump_path(std::string_view kind) {
  PathText path;
  if (!new_dump_path(kind, path)) return std::nullopt;
  return std::string(path.view());
}

}  // namespace lumaret::diagnostics
