#include <gtest/gtest.h>

#include "shell/core/core_plugins.h"

namespace lumaret::shell {
namespace {

TEST(ResourcePaths, StayInsideTheResourceFolder) {
  const std::filesystem::path folder = "/opt/lumaret";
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

}  // namespace
}  // namespace lumaret::shell
