/*
 * Checks the updater's version parser and its ordering: one test parses single strings, the other
 * compares neighbours in an ascending list in both directions.
 */
#include <gtest/gtest.h>

#include "shell/plugins/updater/semver.h"

namespace lumaret::shell {
namespace {

TEST(Semver, ReadsVersionsWithPreReleasesAndRefusesWhatIsNotOne) {
  auto v = Version::parse("0.1.0-beta.18");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->minor, 1u);
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"beta", "18"}));
  EXPECT_TRUE(Version::parse("v1.2.3+build.7"));
  // The whole string must fit the grammar, so the last entry falls to one trailing space, and
  // "01.2.3" and "beta.01" to a leading zero.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-beta..1", "1.2.3-beta.01", "1.2.x",
                          "1.2.3+", "1.2.3-bé", "-1.2.3", "1.2.3 "}) {
    EXPECT_FALSE(Version::parse(bad)) << bad;
  }
}

TEST(Semver, OrdersAsSemverPrecedenceDoes) {
  // Each ranks below the next (semver.org's own example, plus this program's pre-releases).
  const char* ascending[] = {"0.1.0-beta.9", "0.1.0-beta.18", "0.1.0-beta.19", "0.1.0", "1.0.0-alpha",
                             "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
                             "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0", "10.0.0"};
  // Numeric parts must compare as numbers: as text, beta.9 would rank above beta.18. The bound i +
  // 1 keeps the second index inside the array.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = *Version::parse(ascending[i]);
    auto b = *Version::parse(ascending[i + 1]);
    EXPECT_LT(compare(a, b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare(b, a), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(compare(*Version::parse("1.0.0+a"), *Version::parse("1.0.0+b")), 0) << "build metadata has no rank";
}

}  // namespace
}  // namespace lumaret::shell
