// A download takes over no file that it did not write: a file already at its media, partial or
// artwork path that no record names stops the start, and starting the same record again works.
#include <gtest/gtest.h>

#include <atomic>

#include "downloads/downloads_fixture.h"
#include "downloads/file_names.h"
#include "downloads/script_server.h"

namespace lumaret::downloads {
namespace {

using testing::ScriptConnection;
using testing::ScriptServer;

const std::string kMine = "the user's own film";

std::string refusal_for(const fs::path& path) {
  return "The download was not started: " + path.string() +
         " already exists and is not one of the downloads Lumaret lists. Move or rename it, then download again.";
}

class OwnFilesTest : public DownloadsTest {
 protected:
  Outcome start_film(const std::string& url, const std::string& poster) {
    return download_start(*app, StartRequest{"srv-1", url, "Movie (2020)", "Movie (2020).mkv", Json::object(),
                                             Json{{"poster", poster}}});
  }
  fs::path dir() const { return folder / "Movie (2020)"; }
  fs::path film() const { return dir() / "Movie (2020).mkv"; }
};

TEST_F(OwnFilesTest, AFileThatNoRecordNamesStopsTheStartAndStaysAsItWas) {
  ScriptServer server([](ScriptConnection& c) { c.send(ScriptServer::head("200 OK", "Content-Length: 6\r\n") + "poster"); });
  const fs::path cases[] = {film(), partial_path(film()), dir() / ".Movie (2020).poster.jpg"};
  for (const fs::path& mine : cases) {
    SCOPED_TRACE(mine.string());
    write_file(mine, kMine);
    Outcome refused = start_film(server.url("/media"), server.url("/poster"));
    ASSERT_FALSE(refused.is_ok());
    EXPECT_EQ(refused.error(), refusal_for(mine));
    EXPECT_FALSE(downloads->find("srv-1"));
    EXPECT_TRUE(server.requests().empty());  // no artwork fetched, no transfer
    EXPECT_TRUE(download_remove(*app, "srv-1", true).is_ok());
    EXPECT_EQ(read_file(mine), kMine);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
    fs::remove(mine);
  }
}

// Refused, cut short, resumed, completed, downloaded again: each start of the record takes its
// own files back, and the user's file beside them is never touched.
TEST_F(OwnFilesTest, TheSameRecordStartsAgainOverItsOwnFiles) {
  std::atomic<int> media_requests{0};
  ScriptServer server([&](ScriptConnection& c) {
    if (c.request().path == "/poster") return c.send(ScriptServer::head("200 OK", "Content-Length: 6\r\n") + "poster");
    switch (media_requests++) {
      case 0: return c.send(ScriptServer::head("403 Forbidden", "Content-Length: 0\r\n"));
      case 1: return c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "abcd");
      case 2: return c.send(ScriptServer::head("206 Partial Content", "Content-Range: bytes 4-9/10\r\nContent-Length: 6\r\n") + "efghij");
      default: return c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "ABCDEFGHIJ");
    }
  });
  const fs::path neighbour = dir() / "Movie (2020).nfo";
  write_file(neighbour, kMine);
  auto start_ok = [&] {
    Outcome started = start_film(server.url("/media"), server.url("/poster"));
    ASSERT_TRUE(started.is_ok()) << started.error();
  };

  start_ok();
  EXPECT_EQ(wait_for_status("srv-1", DownloadStatus::Failed).error, "The server does not allow downloads for this account.");
  start_ok();  // a retry: the poster is the record's own
  wait_for("srv-1", [](const Item& i) { return i.error == "The transfer ended early. Resume to continue."; });
  ASSERT_EQ(read_file(partial_path(film())), "abcd");
  start_ok();  // over its own partial file, which it resumes
  wait_for_status("srv-1", DownloadStatus::Completed);
  EXPECT_EQ(read_file(film()), "abcdefghij");
  EXPECT_EQ(server.requests().back().range, "bytes=4-");
  ASSERT_TRUE(download_resume(*app, "srv-1", server.url("/media")).is_ok());  // over its own finished file
  wait_for("srv-1", [&](const Item& i) { return i.status == DownloadStatus::Completed && media_requests == 4; });
  EXPECT_EQ(read_file(film()), "ABCDEFGHIJ");

  EXPECT_TRUE(download_remove(*app, "srv-1", true).is_ok());
  EXPECT_FALSE(fs::exists(film()));
  EXPECT_FALSE(fs::exists(dir() / ".Movie (2020).poster.jpg"));
  EXPECT_EQ(read_file(neighbour), kMine);
}

}  // namespace
}  // namespace lumaret::downloads
