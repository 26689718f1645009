// "download-folders.json": a damaged file is kept aside, its legible folders stay known, and a
// save that failed is made again at the next download, when the download folder changes and as
// the program ends.
#include <gtest/gtest.h>

#include <functional>

#include "downloads/at_exit.h"
#include "downloads/downloads_fixture.h"
#include "downloads/folder_history.h"
#include "downloads/record_file.h"
#include "downloads/script_server.h"

namespace lumaret::downloads {
namespace {

class FolderHistoryTest : public DownloadsTest {
 protected:
  fs::path history() const { return root / "data" / "download-folders.json"; }
  // Starts a download that never reaches a server; only its folder matters here.
  void start_in_current_folder(const std::string& id) {
    ASSERT_TRUE(download_start(*app, StartRequest{id, "http://127.0.0.1:9/m", "", id + ".mkv", nullptr, {}}).is_ok());
  }
  std::vector<fs::path> set_aside_files() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(root / "data")) {
      if (entry.path().filename().string().starts_with("download-folders.json.unreadable-")) out.push_back(entry.path());
    }
    return out;
  }
};

TEST_F(FolderHistoryTest, ADamagedFileIsKeptAsideAndItsFoldersStayKnown) {
  const fs::path earlier = root / "Earlier", film = earlier / "Old" / "old.mkv";
  write_file(film, "old");
  write_file(records_path(), pretty_records({Item{"old", film.string(), 3, 3, DownloadStatus::Completed, {}, nullptr, 1, 0, std::nullopt}}));
  const std::string damaged = "[\n  \"" + earlier.string() + "\",\n  \"/cut sh";  // a write cut short
  write_file(history(), damaged);
  load_downloads(*app);

  start_in_current_folder("new");
  auto aside = set_aside_files();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), damaged);
  EXPECT_EQ(Json::parse(read_file(history())), (Json{earlier.string(), folder.string()}));

  // The next run still removes the earlier download with its files.
  auto restarted = std::make_shared<testing::FakeShellApp>(root);
  restarted->states().manage<Downloads>();
  load_downloads(*restarted);
  ASSERT_TRUE(download_set_dir(*restarted, folder.string()).is_ok());
  Outcome removed = download_remove(*restarted, "old", true);
  EXPECT_TRUE(removed.is_ok()) << removed.error();
  EXPECT_FALSE(fs::exists(film));
}

TEST_F(FolderHistoryTest, ASaveThatFailedIsMadeAgainAtTheNextDownload) {
  fs::create_directories(root / "data" / "download-folders.json.tmp");  // the save cannot write its file
  start_in_current_folder("first");
  EXPECT_FALSE(fs::exists(history()));
  fs::remove(root / "data" / "download-folders.json.tmp");
  start_in_current_folder("second");
  EXPECT_EQ(Json::parse(read_file(history())), (Json{folder.string()}));
}

// Without the save, a restart before the next download forgets the folder, and removing the
// download made in it is refused.
TEST_F(FolderHistoryTest, ASaveThatFailedIsMadeAgainWhenTheFolderChangesAndAsTheProgramEnds) {
  testing::ScriptServer server([](testing::ScriptConnection& c) {
    c.send(testing::ScriptServer::head("200 OK", "Content-Length: 4\r\n") + "film");
  });
  const struct {
    std::string then;
    std::function<void(ShellApp&, const fs::path& next)> happens;
  } cases[] = {
      {"the download folder changes",
       [](ShellApp& app, const fs::path& next) { ASSERT_TRUE(download_set_dir(app, next.string()).is_ok()); }},
      {"the program ends", [](ShellApp& app, const fs::path&) { downloads_at_exit(app, std::chrono::seconds(5)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.then);
    const fs::path first = root / c.then / "A", next = root / c.then / "B";
    const std::string id = "film before " + c.then;
    ASSERT_TRUE(download_set_dir(*app, first.string()).is_ok());
    fs::create_directories(root / "data" / "download-folders.json.tmp");  // the save cannot write its file
    start(id, server.url("/film"), "Film", "film.mkv");
    const fs::path film = wait_for_status(id, DownloadStatus::Completed).file_path;
    ASSERT_EQ(read_file(film), "film");
    fs::remove(root / "data" / "download-folders.json.tmp");
    c.happens(*app, next);

    auto restarted = std::make_shared<testing::FakeShellApp>(root);
    restarted->states().manage<Downloads>();
    load_downloads(*restarted);
    ASSERT_TRUE(download_set_dir(*restarted, next.string()).is_ok());
    Outcome removed = download_remove(*restarted, id, true);
    EXPECT_TRUE(removed.is_ok()) << removed.error();
    EXPECT_FALSE(fs::exists(film));
  }
}

TEST(LegibleFolders, TakesEveryWholeAbsolutePathOfADamagedText) {
  EXPECT_EQ(folders_legible_in(R"(["/a", "relative", 3, "/b\"q", "/a", "/c\u00e9"])"),
            (std::vector<fs::path>{"/a", "/b\"q", "/cé"}));
  EXPECT_EQ(folders_legible_in("\x01\x02[\"/x\\"), std::vector<fs::path>{});
  EXPECT_EQ(folders_legible_in(""), std::vector<fs::path>{});
}

}  // namespace
}  // namespace lumaret::downloads
