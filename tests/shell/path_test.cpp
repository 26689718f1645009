/*
 * Checks that resolve_in_folder joins a relative path to the resource folder and refuses one that
 * leads out of it. The result is a variant holding either the resolved path or the error text, so
 * each test asks which one it holds before reading it. The paths are worked out as text, and none
 * of these files needs to exist.
 */
#include <gtest/gtest.h>

#include "shell/core/core_plugins.h"

namespace lumaret::shell {
namespace {

TEST(ResourcePaths, StayInsideTheResourceFolder) {
  const std::filesystem::path folder = "/opt/lumaret";
  // A .. is fine while it stays inside: a/../b.glsl ends in the folder, but a/../../etc/passwd
  // climbs one level more than it went down.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"shaders/fsr.glsl", "/opt/lumaret/shaders/fsr.glsl"},
      {"a/../b.glsl", "/opt/lumaret/b.glsl"},
      {"./c.glsl", "/opt/lumaret/c.glsl"},
      {"../etc/passwd", std::nullopt},
      {"a/../../etc/passwd", std::nullopt},
      {"/etc/passwd", std::nullopt},
  };
  for (const auto& [path, expected] : cases) {
    auto got = resolve_in_folder(folder, path);
    if (expected) {
      ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(got)) << path;
      EXPECT_EQ(std::get<std::filesystem::path>(got), *expected);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << path;
      EXPECT_EQ(std::get<std::string>(got), "The path " + path + " is not inside the resource folder.");
    }
  }
}

// Normalising and the containment check are linear: ten times the review's 20,000 names too.
TEST(ResourcePaths, PathsOfManyThousandNamesAreAnswered) {
  const std::filesystem::path folder = "/opt/lumaret";
  auto repeat = [](std::string_view part, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += part;
    return text;
  };
  for (int count : {20000, 200000}) {
    SCOPED_TRACE(count);
    // Goes down count levels and back up as many, which ends exactly at the folder and so is still
    // allowed.
    auto inside = resolve_in_folder(folder, repeat("a/", count) + repeat("../", count) + "b.glsl");
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(inside));
    EXPECT_EQ(std::get<std::filesystem::path>(inside), "/opt/lumaret/b.glsl");
    auto deep = resolve_in_folder(folder, repeat("a/", count));
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(deep));
    // The folder's 12 characters, one separator and two for each a/ give 40,013 for 20,000 names;
    // the last slash is kept.
    EXPECT_EQ(std::get<std::filesystem::path>(deep).string().size(), folder.string().size() + 2 * count + 1);
    EXPECT_TRUE(std::holds_alternative<std::string>(resolve_in_folder(folder, repeat("../", count) + "etc")));
  }
}

}  // namespace
}  // namespace lumaret::shell
