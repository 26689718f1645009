/*
 * Checks how new_dump_path_in names a dump and which older ones it deletes on the way. Asking for
 * a path prunes the group of that kind down to four, while the dump itself is left for the caller
 * to write, which brings the group to five. Tests fill a temporary folder with named files, ask
 * for a path and compare the names left. The last test checks in_dump_group, the membership rule,
 * by itself.
 */
#include "diagnostics/dump_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

namespace lumaret::diagnostics {
namespace {

namespace fs = std::filesystem;

class DumpFiles : public ::testing::Test {
 protected:
  fs::path dir = fs::path(::testing::TempDir()) / ("dumps-" + std::to_string(getpid()));
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  void touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
  // Also prunes the folder, so some tests call it for that effect and ignore the path. The text is
  // copied out because the PathText ends with this call.
  std::string new_dump(const std::string& kind) {
    PathText path;
    new_dump_path_in(dir.c_str(), kind, path);
    return std::string(path.view());
  }
};

// The time has fixed-width, zero-padded fields from year to second, so the order of names is the
// order of times.
std::string crash(const char* time) { return std::string("lumaret-crash-") + time + "-v0.1.0-beta.18.dmp"; }
std::string hang(const char* time) { return std::string("lumaret-hang-") + time + "-v0.1.0-beta.18.dmp"; }

TEST_F(DumpFiles, NamesTheNewDumpInTheFolder) {
  const std::string path = new_dump("hang");
  const std::string prefix = dir.string() + "/";
  ASSERT_TRUE(path.starts_with(prefix)) << path;
  EXPECT_TRUE(std::regex_match(path.substr(prefix.size()),
                               std::regex(R"(lumaret-hang-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-v0\.1\.0-beta\.18\.dmp)")))
      << path;
  EXPECT_TRUE(names().empty());  // naming creates nothing
}

TEST_F(DumpFiles, PruningKeepsTheFourNewestOfTheKindBeforeANewOne) {
  // Listed out of order so that the result cannot come from the order of creation. With the 2019
  // file the group has seven members, and the three oldest go: 2019, 2025-12-31 and the one ending
  // in 00-00-01.
  const char* times[] = {"2026-01-01-00-00-01", "2026-01-01-00-00-02", "2025-12-31-23-59-59",
                         "2026-01-02-00-00-00", "2026-01-01-10-00-00", "2026-01-01-00-00-03"};
  for (const char* t : times) touch(crash(t));
  touch(hang("2020-01-01-00-00-00"));
  touch("lumaret-crash-2019-01-01-00-00-00-v0.0.9.dmp");  // another version: pruned by its time

  const std::string path = new_dump("crash");
  EXPECT_EQ(names(), (std::set<std::string>{crash("2026-01-01-00-00-02"), crash("2026-01-01-00-00-03"),
                                            crash("2026-01-01-10-00-00"), crash("2026-01-02-00-00-00"),
                                            hang("2020-01-01-00-00-00")}));
  std::ofstream(path) << "new";
  EXPECT_EQ(names().size(), 6u);  // five crash dumps and the hang dump
}

// Three dumps are below the limit of four, so none is deleted and the new one makes four.
TEST_F(DumpFiles, FewerThanFiveOfAKindAreAllKept) {
  for (int i = 0; i < 3; ++i) touch(hang(("2020-01-01-00-00-0" + std::to_string(i)).c_str()));
  std::ofstream(new_dump("hang")) << "dump";
  EXPECT_EQ(names().size(), 4u);
}

TEST_F(DumpFiles, LeavesOtherFilesAndKindsAlone) {
  const std::set<std::string> others = {
      "diagnostics.log",
      "notes.dmp",
      "lumaret-crash-2020-01-01-00-00-00-v0.1.0-beta.18.txt",  // the prefix, another extension
      "Lumaret-crash-2020-01-01-00-00-00-v0.1.0-beta.18.dmp",  // case differs
      "lumaret-crash-2020-01-01-00-00-00-v0.1.0-beta.18.DMP",
      "lumaret-crashes.dmp",
      "lumaret-crash-\xff\xfe.dmp",  // not Unicode
  };
  for (const auto& n : others) touch(n);
  for (int i = 0; i < 6; ++i) touch(hang(("2020-01-01-00-00-0" + std::to_string(i)).c_str()));
  // Asks for the crash kind although the deletable-looking files are six hang dumps; pruning
  // across kinds, or by a looser name match, would show in the names left.
  new_dump("crash");
  auto left = names();
  for (const auto& n : others) EXPECT_TRUE(left.count(n)) << n;
  // Seven other files and six hang dumps: 13 names.
  EXPECT_EQ(left.size(), others.size() + 6);  // the hang group is not the crash group's to prune
}

TEST_F(DumpFiles, GroupMembersThatCannotBeDeletedStillCount) {
  // A file named after the kind whose letters sort after every digit counts as the newest, and
  // a folder in the group counts but cannot be deleted.
  touch("lumaret-hang-notes.dmp");
  fs::create_directory(dir / hang("2019-01-01-00-00-00"));
  for (int i = 0; i < 4; ++i) touch(hang(("2020-01-01-00-00-0" + std::to_string(i)).c_str()));
  new_dump("hang");
  auto left = names();
  EXPECT_TRUE(left.count("lumaret-hang-notes.dmp"));
  // Six members: the two oldest go, though the folder among them cannot.
  EXPECT_TRUE(left.count(hang("2019-01-01-00-00-00")));
  // In name order the group is the 2019 folder, the dumps ending in 00 to 03, then the notes. Four
  // are kept, so the folder and 00 are chosen; the failed deletion of the folder is not made up
  // for by deleting 01.
  EXPECT_FALSE(left.count(hang("2020-01-01-00-00-00")));
  EXPECT_TRUE(left.count(hang("2020-01-01-00-00-01")));
  EXPECT_TRUE(left.count(hang("2020-01-01-00-00-02")));
  EXPECT_TRUE(left.count(hang("2020-01-01-00-00-03")));
}

TEST_F(DumpFiles, AFolderThatCannotBeListedStillGivesAPath) {
  const fs::path gone = dir / "removed";
  PathText path;
  // The folder was never created, so there is nothing to list or prune, yet the caller still gets
  // a full name.
  new_dump_path_in(gone.c_str(), "crash", path);
  EXPECT_TRUE(std::string(path.view()).starts_with(gone.string() + "/lumaret-crash-"));
}

TEST(DumpGroup, MembershipIsExact) {
  struct Case {
    std::string_view name;
    bool member;
  };
  // A member starts with the prefix, ends in ".dmp" and is valid UTF-8 throughout. What lies
  // between is free: it may be empty or hold no time at all.
  const Case cases[] = {
      {"lumaret-crash-2026-03-01-12-00-05-v0.1.0-beta.18.dmp", true},
      {"lumaret-crash-.dmp", true},
      {"lumaret-crash-x-v9.dmp", true},
      {"lumaret-crash-é.dmp", true},
      {"lumaret-crash-", false},
      {"lumaret-crash.dmp", false},
      {"lumaret-hang-2026.dmp", false},
      {"lumaret-crash-2026.dmp.tmp", false},
      {"lumaret-crash-\xc3\x28.dmp", false},      // broken sequence
      {"lumaret-crash-\xed\xa0\x80.dmp", false},  // a surrogate
      {"lumaret-crash-\xc0\xaf.dmp", false},      // an overlong form
  };
  for (const Case& c : cases) EXPECT_EQ(in_dump_group(c.name, "lumaret-crash-"), c.member) << c.name;
}

}  // namespace
}  // namespace lumaret::diagnostics
