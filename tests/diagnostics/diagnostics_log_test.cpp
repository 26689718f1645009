/*
 * Checks the UTC time format and the log file written by append_log_entry and tighten_log. The
 * time tests use fixed seconds for exact dates and the current time for the shape alone. The file
 * tests work in a folder of their own, made afresh for each test, and compare the whole content by
 * pattern because the time of an entry is not known beforehand.
 */
#include "diagnostics/diagnostics_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace lumaret::diagnostics {
namespace {

// The longest text used here, with a five-digit year, is 20 characters and a terminator, well
// within the 32 bytes.
std::string stamp_of(int64_t seconds) {
  char out[32];
  format_utc(seconds, out);
  return out;
}

TEST(UtcTimestamp, CivilDatesAcrossLeapRules) {
  struct Case {
    int64_t seconds;
    const char* text;
  };
  // Times before 1970 are held at the epoch. The rows around a month's end differ by one second,
  // and 1709164800 + 86400 = 1709251200 shows that 29 February 2024 lasts one full day.
  const Case cases[] = {
      {0, "1970-01-01 00:00:00"},
      {-1, "1970-01-01 00:00:00"},  // a clock before 1970
      {-86400LL * 400, "1970-01-01 00:00:00"},
      {951782400, "2000-02-29 00:00:00"},     // divisible by 400: a leap year
      {1709164800, "2024-02-29 00:00:00"},
      {1709251199, "2024-02-29 23:59:59"},
      {1709251200, "2024-03-01 00:00:00"},
      {4107542400, "2100-03-01 00:00:00"},    // 2100 is no leap year: Feb 28 is followed by Mar 1
      {4107542399, "2100-02-28 23:59:59"},
      {1772366405, "2026-03-01 12:00:05"},
      {253402300799, "9999-12-31 23:59:59"},
      {253402300800, "10000-01-01 00:00:00"},  // the year grows past four digits
  };
  for (const Case& c : cases) EXPECT_EQ(stamp_of(c.seconds), c.text) << c.seconds;
}

TEST(UtcTimestamp, NowHasTheFixedShape) {
  EXPECT_TRUE(std::regex_match(utc_timestamp(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

class LogFile : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("log-" + std::to_string(getpid()));
  // Built from dir, so it must stay declared after it.
  std::filesystem::path file = dir / "diagnostics.log";
  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Read in binary so that line ends arrive unchanged; a file that cannot be opened gives an empty
  // string.
  std::string contents() const {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(LogFile, AppendsEntriesInTheFixedFormatAndNeverRewrites) {
  append_log_entry(dir.c_str(), "first");
  append_log_entry(dir.c_str(), "panic on thread main: panicked at a.cpp:1:2:\nboom\n  #0 0x1 in f");
  append_log_entry((dir.string() + "/").c_str(), "third");  // a folder given with its separator
  // regex_match must cover the whole content, so an extra blank line, a missing newline or a
  // doubled entry fails too. Line breaks inside a message are kept as they are.
  const std::regex shape(
      R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) UTC  first\n)"
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC  panic on thread main: panicked at a\.cpp:1:2:\nboom\n  #0 0x1 in f\n)"
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC  third\n)");
  EXPECT_TRUE(std::regex_match(contents(), shape)) << contents();
  EXPECT_EQ(contents().find('\r'), std::string::npos);

  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogFile, AnExistingLogReadableByOthersIsMadeTheUsersAlone) {
  auto mode = [&] {
    struct stat st{};
    EXPECT_EQ(stat(file.c_str(), &st), 0);
    return st.st_mode & 0777;
  };
  std::ofstream(file) << "old entry\n";
  // The mode is set explicitly because the one the stream creates depends on the umask.
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  tighten_log(dir.c_str());
  EXPECT_EQ(mode(), 0600u);

  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  // Appending tightens the mode as well, without a call to tighten_log, and keeps the old content.
  append_log_entry(dir.c_str(), "next");
  EXPECT_EQ(mode(), 0600u);
  EXPECT_TRUE(contents().starts_with("old entry\n")) << contents();

  std::filesystem::remove(file);
  // Tightening must not create a log where there is none.
  tighten_log(dir.c_str());
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(LogFile, ADeletedLogIsCreatedAgainAndAMissingFolderIsNot) {
  append_log_entry(dir.c_str(), "one");
  std::filesystem::remove(file);
  append_log_entry(dir.c_str(), "two");
  // The pattern spans the whole file, so it also shows that "one" did not come back.
  EXPECT_TRUE(std::regex_match(contents(), std::regex(R"(\S+ \S+ UTC  two\n)"))) << contents();

  const auto gone = dir / "gone";
  append_log_entry(gone.c_str(), "lost");
  EXPECT_FALSE(std::filesystem::exists(gone));
}

TEST_F(LogFile, AnotherWriterHoldingTheFileOpenDoesNotStopEntries) {
  std::ofstream viewer(file, std::ios::app);
  append_log_entry(dir.c_str(), "while open");
  viewer << "";
  viewer.flush();
  EXPECT_NE(contents().find("UTC  while open\n"), std::string::npos);
}

}  // namespace
}  // namespace lumaret::diagnostics
