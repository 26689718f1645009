/*
 * Checks the built-in web files end to end: find_asset turns an address into a table entry,
 * asset_bytes unpacks it, and content_type names a type from the path alone. The tests walk the
 * real table, so they depend on its two pages, index.html and mini.html.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>

namespace lumaret::shell {
namespace {

TEST(Assets, PathsFallBackToTheDocuments) {
  // An unknown address such as /library/42/details gets the main page and not null, and so does a
  // missing script.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "/index.html"},          {"", "/index.html"},           {"/index.html", "/index.html"},
      {"/mini", "/mini.html"},       {"/mini.html", "/mini.html"},  {"/library/42/details", "/index.html"},
      {"/assets/none.js", "/index.html"}, {"index.html", "/index.html"},
  };
  for (const auto& [path, expected] : cases) {
    const Asset* asset = find_asset(path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->path, expected) << path;
  }
}

TEST(Assets, EveryEntryDecompressesToItsSize) {
  ASSERT_FALSE(asset_table().empty());
  for (const Asset& asset : asset_table()) {
    auto bytes = asset_bytes(asset);
    ASSERT_TRUE(bytes) << asset.path;
    EXPECT_EQ(bytes->size(), asset.size) << asset.path;
    // Compares addresses, so find_asset has to return a pointer into the table itself; two entries
    // with one path would fail here.
    EXPECT_EQ(find_asset(asset.path), &asset) << asset.path;
  }
  auto index = asset_bytes(*find_asset("/"));
  EXPECT_NE(index->find("<div id=\"root\">"), std::string::npos);
  auto mini = asset_bytes(*find_asset("/mini"));
  EXPECT_NE(mini->find("mini-window"), std::string::npos);
}

TEST(Assets, DamagedDataIsRefused) {
  const unsigned char junk[] = {0x1b, 0xff, 0x00, 0x42, 0x13};
  // The entry claims 100 unpacked bytes, and the refusal has to come back as an empty result.
  const Asset broken{"/broken.js", junk, 100};
  EXPECT_FALSE(asset_bytes(broken));
}

TEST(Assets, ContentTypesFollowTheExtension) {
  EXPECT_EQ(content_type("/index.html"), "text/html");
  EXPECT_EQ(content_type("/assets/main-x.js"), "text/javascript");
  EXPECT_EQ(content_type("/assets/types-x.css"), "text/css");
  EXPECT_EQ(content_type("/assets/inter-latin.woff2"), "font/woff2");
  EXPECT_EQ(content_type("/assets/rt-hot.svg"), "image/svg+xml");
  EXPECT_EQ(content_type("/home/u/Videos/poster.jpg"), "image/jpeg");
  EXPECT_EQ(content_type("/home/u/Videos/poster.jpeg"), "image/jpeg");
  EXPECT_EQ(content_type("/no-extension"), "application/octet-stream");
}

}  // namespace
}  // namespace lumaret::shell
