/*
 * Formats UTC times by hand and appends stamped entries to the log in a given folder. Both log
 * calls first read the diagnostics folder and write nothing while it is unset; they differ in
 * whether the message is redacted. The writer opens, corrects the mode, writes and closes within
 * one call, so callers share no descriptor or buffer.
 */
#include "diagnostics/diagnostics_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "base/redact.h"
#include "diagnostics/diag_dir.h"

namespace lumaret::diagnostics {
namespace {

// Fills exactly `width` characters from the right, zero-padded and without a NUL: 7 at width 2
// gives "07".
void put_digits(char* at, int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Async-signal-safe, like the rest of the writer.
void make_private(int fd) {
  // 0177 is every permission bit but the owner's read and write, so 0644 becomes 0600 and 0600 is
  // left alone.
  struct stat info;
  if (fstat(fd, &info) == 0 && (info.st_mode & 0177) != 0) fchmod(fd, 0600);
}

}  // namespace

void format_utc(int64_t seconds, char (&out)[32]) {
  if (seconds < 0) seconds = 0;
  const int64_t days = seconds / 86400;
  const int64_t second_of_day = seconds % 86400;
  // Civil date from a day count: 400-year eras of 146097 days whose years start on March 1.
  const int64_t z = days + 719468;
  // Day 11016, for example, has z 730484, which gives era 4 and day_of_era 146096, the last day of
  // an era.
  const int64_t era = z / 146097;
  const int64_t day_of_era = z - era * 146097;
  // The divisions take leap days out; the last keeps an era's final day in year 399: 145999 / 365
  // = 399.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, so a leap day comes last: day_of_year 365 gives mp 11, day 29,
  // month 2, year 2000.
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  // A year past 9999 takes more digits; everything after it moves along.
  int year_width = 4;
  for (int64_t y = year; y >= 10000; y /= 10) ++year_width;
  char* p = out;
  put_digits(p, year, year_width);
  p += year_width;
  *p++ = '-';
  put_digits(p, month, 2);
  p += 2;
  *p++ = '-';
  put_digits(p, day, 2);
  p += 2;
  *p++ = ' ';
  put_digits(p, second_of_day / 3600, 2);
  p += 2;
  *p++ = ':';
  put_digits(p, second_of_day / 60 % 60, 2);
  p += 2;
  *p++ = ':';
  put_digits(p, second_of_day % 60, 2);
  p += 2;
  *p = '\0';
}

void utc_timestamp(char (&out)[32]) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  format_utc(now.tv_sec, out);
}

std::string utc_timestamp() {
  char text[32];
  utc_timestamp(text);
  return text;
}

void append_log_entry(const char* dir, std::string_view message) {
  PathText path;
  join_path(path, dir, kLogName);
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  make_private(fd);
  char stamp[32];
  utc_timestamp(stamp);
  iovec parts[4] = {
      {stamp, 19},
      {const_cast<char*>(" UTC  "), 6},
      {const_cast<char*>(message.data()), message.size()},
      {const_cast<char*>("\n"), 1},
  };
  // One writev puts the whole entry at the end of the file; only a short write (a full disk,
  // a huge entry) goes on piece by piece.
  int index = 0;
  while (index < 4) {
    ssize_t written = writev(fd, parts + index, 4 - index);
    if (written < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Passes whole pieces and trims a split one: after 22 bytes the 19-byte stamp is done and 3
    // bytes of " UTC  " remain.
    size_t left = static_cast<size_t>(written);
    while (index < 4 && left >= parts[index].iov_len) left -= parts[index++].iov_len;
    if (index < 4) {
      parts[index].iov_base = static_cast<char*>(parts[index].iov_base) + left;
      parts[index].iov_len -= left;
    }
    // No progress was made, so trying again could loop forever.
    if (written == 0) break;
  }
  close(fd);
}

void tighten_log(const char* dir) {
  PathText path;
  join_path(path, dir, kLogName);
  // O_NOFOLLOW makes the open fail on a symbolic link, so its target's mode stays as it is.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  make_private(fd);
  close(fd);
}

void log_line_raw(std::string_view message) {
  if (const char* dir = diag_dir()) append_log_entry(dir, message);
}

void log_line(std::string_view message) {
  if (const char* dir = diag_dir()) append_log_entry(dir, redact_tokens(message));
}

}  // namespace lumaret::diagnostics
