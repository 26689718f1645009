// The shell's lookup of a local file among the records: the record's own text of the path is
// what gets opened, and the index follows every change of the list.
#include <gtest/gtest.h>
#include <unistd.h>

#include "downloads/downloads_fixture.h"
#include "shell/local_files.h"

namespace lumaret::downloads {
namespace {

Item film(const std::string& id, const fs::path& file, Json assets = Json::object()) {
  return Item{id, file.string(), 1, 1, DownloadStatus::Completed, {}, Json{{"localAssets", std::move(assets)}}, 1, 0};
}

// What the local-file scheme answers for a path: the bytes served, or "" when it serves nothing.
std::string served(Downloads& downloads, const fs::path& asked) {
  auto written = downloads.written_file(asked);
  if (!written) return "";
  shell::LocalFile file = shell::open_written_file(*written);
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
  downloads.change("b", [&](Item& item) { item.meta["localAssets"] = {{"p", poster.string()}}; });
  EXPECT_EQ(served(downloads, poster), "poster");
  EXPECT_EQ(served(downloads, shared), "");
  downloads.change("b", [](Item& item) { item.received = 7; });
  EXPECT_EQ(served(downloads, poster), "poster");
}

}  // namespace
}  // namespace lumaret::downloads
