#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "system/system_commands.h"

namespace lumaret {
namespace {

namespace fs = std::filesystem;

struct Volume {
  std::uint64_t free, total;
};

Volume statvfs_of(const fs::path& p) {
  struct statvfs v;
  EXPECT_EQ(statvfs(p.c_str(), &v), 0) << p;
  return {std::uint64_t(v.f_frsize) * v.f_bavail, std::uint64_t(v.f_frsize) * v.f_blocks};
}

TEST(DiskSpaceTest, MeasuresTheVolumeOfTheNearestExistingFolder) {
  const fs::path root = fs::path(::testing::TempDir()) / ("disk_space-" + std::to_string(getpid()));
  fs::create_directories(root);
  std::ofstream(root / "file") << "x";
  // Free space moves while other programs write; it must stay close to what statvfs says for
  // an unprivileged user (the blocks reserved for root are not free to us).
  constexpr std::uint64_t kDrift = 256ull << 20;

  struct Case {
    fs::path path;
    fs::path volume;
  };
  const std::vector<Case> cases = {
      {root, root},
      {root / "file", root},
      {root / "not" / "yet" / "made", root},
      {"/dev/shm/lumaret-not-there/sub", "/dev/shm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Outcome out = system::disk_space(c.path.string());
    ASSERT_TRUE(out.is_ok()) << out.error();
    EXPECT_TRUE(out.answer().dump().starts_with("{\"free\":")) << out.answer().dump();
    const Volume expected = statvfs_of(c.volume);
    const std::uint64_t free = out.value()["free"], total = out.value()["total"];
    EXPECT_EQ(total, expected.total);
    EXPECT_LE(free, total);
    EXPECT_LE(free > expected.free ? free - expected.free : expected.free - free, kDrift) << free << " vs " << expected.free;
  }
  fs::remove_all(root);
}

TEST(DiskSpaceTest, APathWithNoExistingPartIsRejectedWithTheSystemText) {
  for (const char* path : {"", "lumaret-no-such-relative-folder/inside"}) {
    Outcome out = system::disk_space(path);
    ASSERT_FALSE(out.is_ok()) << path;
    EXPECT_EQ(out.error(), "No such file or directory (os error 2)");
  }
}

// The review's 20,000 names held the UI thread for ten seconds; climbing is linear now, so ten
// times as many are answered within the test's usual time as well.
TEST(DiskSpaceTest, PathsOfManyThousandNamesAreAnswered) {
  const fs::path root = fs::path(::testing::TempDir()) / ("disk_space-long-" + std::to_string(getpid()));
  fs::create_directories(root);
  auto names = [](int count, const char* name) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(name) + "/";
    return text;
  };
  for (int count : {20000, 200000}) {
    SCOPED_TRACE(count);
    for (const char* name : {"a", "."}) {
      Outcome out = system::disk_space((root / names(count, name)).string());
      ASSERT_TRUE(out.is_ok()) << out.error();
      EXPECT_EQ(std::uint64_t(out.value()["total"]), statvfs_of(root).total);
    }
    Outcome relative = system::disk_space("lumaret-no-such-folder/" + names(count, "a"));
    EXPECT_EQ(relative.error(), "No such file or directory (os error 2)");
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace lumaret
