#pragma once
// "diagnostics.log": one entry per line, "YYYY-MM-DD HH:MM:SS UTC  message". The file is
// opened, appended to and closed for every entry, so an entry is on disk once the call returns,
// also when its writer is about to die. Entries are written with one system call each, so
// entries of two threads do not interleave.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumaret::diagnostics {

inline constexpr std::string_view kLogName = "diagnostics.log";

// The UTC time of `seconds` since 1970 as "YYYY-MM-DD HH:MM:SS" (19 characters and a NUL);
// earlier times give 1970-01-01 00:00:00. Safe in signal handlers.
void format_utc(int64_t seconds, char (&out)[32]);
// The current UTC time in that form.
void utc_timestamp(char (&out)[32]);
std::string utc_timestamp();

// Appends one entry with every X-Plex-Token value redacted. Any thread; failures are ignored;
// nothing is written while diagnostics are off.
void log_line(std::string_view message);

// For signal handlers: no allocation and no redaction, so the message must hold no secret.
void log_line_raw(std::string_view message);

// The entry writer behind both, for a given folder.
void append_log_entry(const char* dir, std::string_view message);

// Makes an existing log in `dir` readable by the user only, as a new one is created (a log
// left by an older version or copied in may be readable by others). Creates nothing.
void tighten_log(const char* dir);

}  // namespace lumaret::diagnostics
