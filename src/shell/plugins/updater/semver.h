#pragma once
// Semantic versions (semver.org 2.0.0) and their precedence, pre-releases included:
// 0.1.0-beta.9 < 0.1.0-beta.18 < 0.1.0.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumaret::shell {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release

  // Null when `text` is not a semantic version. A leading "v" is accepted; build metadata
  // ("+...") is read and ignored, as precedence ignores it.
  static std::optional<Version> parse(std::string_view text);
};

// <0, 0 or >0 as `a` has lower, equal or higher precedence than `b`.
int compare(const Version& a, const Version& b);

}  // namespace lumaret::shell
