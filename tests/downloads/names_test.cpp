/*
 * Table-driven checks of the functions that turn names and folders given by a page into paths on
 * disk. Names go through sanitize_file_name, folders through target_folder, and partial_path and
 * artwork_path derive sibling files from a media path. path_inside is the containment check: it
 * has a table of its own and also confirms what target_folder builds. The paths are only compared
 * as text, so no folder has to exist.
 */
#include <gtest/gtest.h>

#include "downloads/file_names.h"

namespace lumaret::downloads {
namespace {

namespace fs = std::filesystem;

TEST(FileNames, SanitizeCleansEveryNameFromThePage) {
  // The order of the steps shows in the results. A leading tab becomes "_" because control
  // characters are replaced before trimming, and "word ." keeps its space because spaces are
  // trimmed before the final dot. The cut to 120 comes last, so 119 letters plus ". b" end in a
  // dot. It counts code points, not bytes: the four-byte emoji leaves room for 119 letters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a:b?.mkv", "a_b_.mkv"},
      {"\tname.mkv", "_name.mkv"},
      {"  name.mkv  ", "name.mkv"},
      {"<>\"/\\|*", "_______"},
      {"a\x7f" "b\u0085c\u009f", "a_b_c_"},
      {"word .", "word "},
      {"", "Untitled"},
      {"...", "Untitled"},
      {"..", "Untitled"},
      {".", "Untitled"},
      {"   ", "Untitled"},
      {" .. ", "Untitled"},
      {"\u00a0\u3000x\u2003", "x"},
      {".hidden", ".hidden"},
      {"CON", "CON"},
      {std::string(130, 'a'), std::string(120, 'a')},
      {std::string(119, 'a') + ". b", std::string(119, 'a') + "."},
      {std::string(125, 'a') + "...", std::string(120, 'a')},
      {"\U0001F600" + std::string(125, 'b'), "\U0001F600" + std::string(119, 'b')},
      {"caf\u00e9 \u00e9t\u00e9", "caf\u00e9 \u00e9t\u00e9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << in;
}

TEST(FileNames, TargetFoldersNeverLeaveTheDownloadFolder) {
  const fs::path base = "/home/u/Videos/Lumaret";
  // Parts that are exactly "." or ".." are dropped, not resolved, so "a/./b/../c" keeps b. " .. "
  // is no such part and is sanitized to "Untitled", while blank parts vanish.
  const std::vector<std::pair<std::string, fs::path>> cases = {
      {"Show/Season 1", base / "Show" / "Season 1"},
      {"a\\b//c/", base / "a" / "b" / "c"},
      {"../x", base / "x"},
      {"./x", base / "x"},
      {"../../../../etc", base / "etc"},
      {"/etc/passwd", base / "etc" / "passwd"},
      {"   ", base},
      {"", base},
      {"\t/\n", base},
      {" .. ", base / "Untitled"},
      {"...", base / "Untitled"},
      {"C:\\Media", base / "C_" / "Media"},
      {"a/./b/../c", base / "a" / "b" / "c"},
  };
  for (const auto& [in, out] : cases) {
    fs::path got = target_folder(base, in);
    EXPECT_EQ(got, out) << in;
    // The base itself needs its own test, since path_inside is false for the folder itself.
    EXPECT_TRUE(got == base || path_inside(base, got)) << in;
  }
}

// Folders of many thousand names are built and checked in linear time.
TEST(FileNames, TargetFoldersOfManyThousandNamesAreAnswered) {
  const fs::path base = "/home/u/Videos/Lumaret";
  for (int count : {20000, 200000}) {
    SCOPED_TRACE(count);
    std::string folder;
    for (int i = 0; i < count; ++i) folder += "a/../";
    fs::path got = target_folder(base, folder);
    // Each "a/../" loses its ".." and adds "/a", two characters: 20000 repeats add 40000.
    EXPECT_EQ(got.string().size(), base.string().size() + 2 * count);
    EXPECT_TRUE(path_inside(base, got));
    // Joined raw, the pairs cancel out and the two extra ".." climb above base.
    EXPECT_FALSE(path_inside(base, base / folder / ".." / ".."));
  }
}

TEST(FileNames, PartialAndArtworkFilesLieBesideTheMediaFile) {
  // ".bin" stands in where there is no usable extension: none at all, a name that is only a
  // leading dot and letters, or bytes that are not UTF-8. A bare final dot counts as an extension.
  const std::vector<std::pair<std::string, std::string>> partials = {
      {"Movie.mkv", "Movie.mkv.part"}, {"Show.S01E02.mp4", "Show.S01E02.mp4.part"}, {"Movie", "Movie.bin.part"},
      {".mkv", ".mkv.bin.part"},        {"Movie.", "Movie..part"},                  {"a.\xff", "a.\xff.bin.part"},
  };
  for (const auto& [in, out] : partials) EXPECT_EQ(partial_path(fs::path("/d/s") / in), fs::path("/d/s") / out) << in;

  // "../.." becomes ".._", as the slash is replaced and the final dots are trimmed, which gives
  // ".x." + ".._" + ".jpg".
  const std::vector<std::tuple<std::string, std::string, std::string>> artwork = {
      {"Movie (2020).mkv", "poster", ".Movie (2020).poster.jpg"},
      {"Movie", "art", ".Movie.art.jpg"},
      {".hidden", "poster", "..hidden.poster.jpg"},
      {"a.b.mkv", "logo", ".a.b.logo.jpg"},
      {"Show..mkv", "still", ".Show.still.jpg"},
      {"x.mkv", "a/b", ".x.a_b.jpg"},
      {"x.mkv", "../..", ".x..._.jpg"},
      {"x.mkv", "..", ".x.Untitled.jpg"},
  };
  for (const auto& [file, name, out] : artwork) EXPECT_EQ(artwork_path(fs::path("/d/s") / file, name), fs::path("/d/s") / out) << file << " " << name;
}

TEST(FileNames, PathInsideJudgesTheWrittenPath) {
  // Whole components are compared after ".." is resolved, so "/vx" is not under "/v". An empty
  // folder holds relative paths that do not climb out.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"/v", "/v/a.mkv", true},
      {"/v/", "/v/s/a.mkv", true},
      {"/v", "/v", false},
      {"/v", "/v/", false},
      {"/v", "/vx/a.mkv", false},
      {"/v", "/v/../etc/passwd", false},
      {"/v", "/v/s/../../x", false},
      {"/v", "/v/s/../a.mkv", true},
      {"/v", "/a.mkv", false},
      {"/v", "v/a.mkv", false},
      {"", "a.mkv", true},
      {"", "/etc/passwd", false},
      {"", "../a.mkv", false},
  };
  for (const auto& [folder, path, inside] : cases) EXPECT_EQ(path_inside(folder, path), inside) << folder << " " << path;
}

}  // namespace
}  // namespace lumaret::downloads
