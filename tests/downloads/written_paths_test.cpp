// The shell's lookup of a local file among the records: the record's own text of the path is
// what gets opened, and the index follows every change of the list.
#include <gtest/gtest.h>
#include <unistd.h>

#include "downloads/downloads_fixture.h"
#include "downloads/record_file.h"
#include "shell/local_files.h"

namespace lumaret::downloads {
namespace {

// A completed record as this version writes it: it names the files now at its paths as its own.
Item film(const std::string& id, const fs::path& file, Json assets = Json::object()) {
  Item item{id, file.string(), 1, 1, DownloadStatus::Completed, {}, Json{{"localAssets", assets}}, 1, 0, OwnFiles{}};
  std::vector<std::string> paths = artwork_paths_of(item);
  paths.push_back(item.file_path);
  for (const std::string& path : paths) {
    if (auto identity = regular_file_at(path)) item.own_files->emplace(path, *identity);
  }
  return item;
}

// What the local-file scheme answers for a path: the bytes served, or "" when it serves nothing.
std::string served(Downloads& downloads, const fs::path& asked) {
  auto written = downloads.written_file(asked);
  if (!written) return "";
  shell::LocalFile file = shell::open_written_file(written->path, written->identities);
  if (file.status != 200) return "";
  std::string bytes(4096, '\0');
  bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(file.fd, bytes.data(), bytes.size()))));
  ::close(file.fd);
  return bytes;
}

TEST(WrittenPaths, TheRecordsOwnFileIsServedAndTheIndexFollowsTheList) {
  TestRoot test_root("WrittenPaths");
  const fs::path dir = test_root.path / "dl" / "Movie (2020)", elsewhere = test_root.path / "elsewhere";
  const fs::path media = dir / "m.mkv", poster = dir / ".m.poster.jpg", shared = dir / ".shared.jpg";
  write_file(media, "media");
  write_file(poster, "poster");
  write_file(shared, "shared");
  write_file(elsewhere / "m.mkv", "not the download");
  fs::create_directories(elsewhere / "deep");
  fs::create_symlink(elsewhere / "deep", dir / "peek");

  Downloads downloads;
  downloads.replace_all({film("a", media, {{"poster", poster.string()}, {"s", shared.string()}}),
                         film("b", dir / "b.mkv", {{"s", shared.string()}})});
  EXPECT_EQ(served(downloads, media), "media");
  EXPECT_EQ(served(downloads, dir / "." / "m.mkv"), "media");
  EXPECT_EQ(served(downloads, dir / "peek" / ".." / "m.mkv"), "media");  // not the file beside the link's end
  EXPECT_EQ(served(downloads, elsewhere / "m.mkv"), "");

  // Taken out, put back, replaced under another name, changed: only what the list names now.
  std::size_t place = 0;
  auto taken = downloads.take("a", &place);
  EXPECT_EQ(served(downloads, poster), "");
  EXPECT_EQ(served(downloads, shared), "shared");  // b names it too
  downloads.put_back(taken->item, place);
  EXPECT_EQ(served(downloads, poster), "poster");
  downloads.put_first(film("a", dir / "other.mkv"));
  EXPECT_EQ(served(downloads, media), "");
  EXPECT_EQ(served(downloads, poster), "");
  downloads.change("b", [&](Item& item) {
    item.meta["localAssets"] = {{"p", poster.string()}};
    item.own_files->emplace(poster.string(), *regular_file_at(poster));
  });
  EXPECT_EQ(served(downloads, poster), "poster");
  EXPECT_EQ(served(downloads, shared), "");
  downloads.change("b", [](Item& item) { item.received = 7; });
  EXPECT_EQ(served(downloads, poster), "poster");
}

// A file put at a record's path after the record wrote its own is not served, though the record
// names the path; the record's file, back in its place, is.
TEST(WrittenPaths, AFileSwappedInAtARecordsPathIsNotServed) {
  TestRoot test_root("WrittenPathsSwapped");
  const fs::path dir = test_root.path / "dl" / "Movie (2020)";
  const fs::path media = dir / "m.mkv", poster = dir / ".m.poster.jpg";
  write_file(media, "media");
  write_file(poster, "poster");
  Downloads downloads;
  downloads.replace_all({film("a", media, {{"poster", poster.string()}})});
  for (const fs::path& path : {media, poster}) {
    SCOPED_TRACE(path.string());
    fs::rename(path, dir / "aside");
    write_file(path, "the user's own");
    EXPECT_EQ(served(downloads, path), "");
    fs::rename(dir / "aside", path);
    EXPECT_NE(served(downloads, path), "");
  }
}

// At start-up the loaded records are asked about at once: the index is built with the list.
TEST(WrittenPaths, TheRecordsLoadedAtStartAreServed) {
  TestRoot test_root("WrittenPathsLoaded");
  const fs::path dir = test_root.path / "dl" / "Movie (2020)";
  const fs::path media = dir / "m.mkv", poster = dir / ".m.poster.jpg";
  write_file(media, "media");
  write_file(poster, "poster");
  write_file(test_root.path / "data" / "downloads.json", pretty_records({film("a", media, {{"poster", poster.string()}})}));
  testing::FakeShellApp app(test_root.path);
  Downloads& downloads = app.states().manage<Downloads>();
  load_downloads(app);
  ASSERT_EQ(downloads.copy_items().size(), 1u);
  EXPECT_EQ(served(downloads, media), "media");
  EXPECT_EQ(served(downloads, poster), "poster");
}

}  // namespace
}  // namespace lumaret::downloads
