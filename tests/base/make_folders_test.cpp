#include "base/make_folders.h"

#include <gtest/gtest.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace lumaret {
namespace {

namespace fs = std::filesystem;

class MakeFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "lumaret-folders-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::permissions(root, fs::perms(0755));  // the unprivileged child must get through it
  }
  // rm walks the tree by descriptors; remove_all would take the deep tree's whole paths.
  void TearDown() override { std::system(("rm -rf '" + root.string() + "'").c_str()); }

  fs::path root;
};

std::error_code error(int number) { return {number, std::generic_category()}; }

// Runs make_folders in a child without root's right to ignore permissions (the tests may run as
// root), and gives back its error number.
std::error_code make_folders_unprivileged(const fs::path& folder) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(255);
    ::_exit(make_folders(folder).value());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  int number = WIFEXITED(status) ? WEXITSTATUS(status) : 254;
  return number == 0 ? std::error_code() : error(number);
}

TEST_F(MakeFolders, CreatesAFolderAsDeepAsAPathCanBe) {
  fs::path deep = root;
  while (deep.native().size() + 2 < PATH_MAX) deep /= "d";
  ASSERT_GT(std::distance(deep.begin(), deep.end()), 2000);

  EXPECT_EQ(make_folders(deep), std::error_code());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(make_folders(deep), std::error_code());  // already there

  // One level more than a path can name is refused before anything is made.
  fs::path deeper = root / "e";
  while (deeper.native().size() < PATH_MAX) deeper /= "d";
  EXPECT_EQ(make_folders(deeper), error(ENAMETOOLONG));
  EXPECT_FALSE(fs::exists(root / "e"));
}

TEST_F(MakeFolders, WalksThroughWhatExistsAndStopsAtWhatIsInTheWay) {
  fs::create_directories(root / "films" / "new");
  std::ofstream(root / "films" / "new" / "kept.mkv") << "x";
  std::ofstream(root / "file") << "x";
  fs::create_directory(root / "real");
  fs::create_directory_symlink(root / "real", root / "link");
  fs::create_directory_symlink(root / "gone", root / "dangling");

  struct Case {
    fs::path folder;
    std::error_code expected;
    fs::path made;  // where the new folder then is
  };
  const Case cases[] = {
      {root / "films" / "new" / "a" / "b", {}, root / "films" / "new" / "a" / "b"},
      {root / "films", {}, root / "films"},
      {root.string() + "//twice/./slashes/", {}, root / "twice" / "slashes"},
      {root / "link" / "x" / "y", {}, root / "real" / "x" / "y"},
      {root / "file" / "sub", error(ENOTDIR), {}},
      {root / "file", error(ENOTDIR), {}},
      {root / "dangling" / "x", error(EEXIST), {}},
      {root / std::string(NAME_MAX + 1, 'n') / "x", error(ENAMETOOLONG), {}},
      {"", error(EINVAL), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make_folders(c.folder), c.expected) << c.folder;
    if (!c.made.empty()) {
      EXPECT_TRUE(fs::is_directory(c.made)) << c.folder;
    }
  }
  EXPECT_TRUE(fs::exists(root / "films" / "new" / "kept.mkv"));
  EXPECT_TRUE(fs::is_symlink(root / "link"));
  EXPECT_FALSE(fs::exists(root / "gone"));  // nothing is made where a link points
  EXPECT_TRUE(fs::is_regular_file(root / "file"));
}

TEST_F(MakeFolders, HonoursPermissions) {
  fs::create_directory(root / "read-only");
  fs::permissions(root / "read-only", fs::perms(0555));
  // A folder that may be entered but not listed is walked through, as a path would be.
  fs::create_directories(root / "unlisted" / "open");
  fs::permissions(root / "unlisted" / "open", fs::perms(0777));
  fs::permissions(root / "unlisted", fs::perms(0711));

  EXPECT_EQ(make_folders_unprivileged(root / "read-only" / "x" / "y"), error(EACCES));
  EXPECT_FALSE(fs::exists(root / "read-only" / "x"));
  EXPECT_EQ(make_folders_unprivileged(root / "unlisted" / "open" / "x"), std::error_code());
  EXPECT_TRUE(fs::is_directory(root / "unlisted" / "open" / "x"));
}

}  // namespace
}  // namespace lumaret
