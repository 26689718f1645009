// Where the file system keeps no birth time (ext4 made with 128-byte inodes, network mounts,
// older kernels) and hands the inode number of a deleted file to the next file at once, a file
// the user puts at a download's path is still not the download's, whether the file system keeps
// an inode generation or nothing but sizes and times. Played through the facts that identities
// are read from.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>

#include "downloads/downloads_fixture.h"
#include "downloads/file_names.h"
#include "downloads/script_server.h"

namespace lumaret::downloads {
namespace {

using testing::ScriptConnection;
using testing::ScriptServer;

const std::string kUsersFilm = "the user's own film, written after the download's was deleted";

std::uint64_t inode_at(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The parameter: whether the file system keeps an inode generation.
class NoBirthTimeTest : public DownloadsTest, public ::testing::WithParamInterface<bool> {
 protected:
  NoBirthTimeTest() {
    filter_file_facts([this](FileFacts& facts) {
      if (!GetParam()) {
        facts.generation.reset();
      } else if (!facts.generation && facts.born) {
        // A file system that draws a generation for every new file, where the test's own has none.
        facts.generation = static_cast<std::uint32_t>(*facts.born ^ (*facts.born >> 32)) | 1u;
      }
      facts.born.reset();
      std::lock_guard lock(mutex_);
      if (auto it = reused_.find(facts.inode); it != reused_.end()) facts.inode = it->second;
    });
  }
  ~NoBirthTimeTest() override { filter_file_facts(nullptr); }

  // The user deletes the file at `path` and writes one of their own there, which the file
  // system gives the inode number just freed. Where it keeps a generation, the user's file also
  // has the size and modification time of the deleted one, so only the generation tells them
  // apart. Gives the user's bytes.
  std::string replace_by_hand(const fs::path& path) {
    struct stat was {};
    EXPECT_EQ(::lstat(path.c_str(), &was), 0);
    const std::string bytes = GetParam() ? std::string(static_cast<std::size_t>(was.st_size), 'u') : kUsersFilm;
    fs::remove(path);
    write_file(path, bytes);
    if (GetParam()) {
      const struct timespec times[2] = {was.st_atim, was.st_mtim};
      EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    std::lock_guard lock(mutex_);
    reused_[inode_at(path)] = was.st_ino;
    return bytes;
  }

  static std::string left_text(const fs::path& path) {
    return "The download was removed, but " + path.string() + " was left where it is: it is not the file Lumaret downloaded.";
  }
  static std::string not_listed(const fs::path& path, const std::string& then) {
    return path.string() + " already exists and is not one of the downloads Lumaret lists. Move or rename it, then " + then;
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::uint64_t> reused_;  // the user's file's inode number to the one it is given
};

// A finished film deleted by hand and the user's own written at its path: a resume and a retry
// refuse to write over it, and a removal leaves it; the download beside it is still the
// program's after a restart, and its removal deletes its film and its artwork.
TEST_P(NoBirthTimeTest, AFilmAtTheInodeOfTheDeletedDownloadIsNotTheDownloads) {
  std::atomic<int> media_requests{0};
  ScriptServer server([&](ScriptConnection& c) {
    if (c.request().path == "/poster") return c.send(ScriptServer::head("200 OK", "Content-Length: 6\r\n") + "poster");
    ++media_requests;
    c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "ABCDEFGHIJ");
  });
  start("own", server.url("/media"), "Own", "own.mkv", Json::object(), Json{{"poster", server.url("/poster")}});
  start("srv-1", server.url("/media"), "Movie", "Movie.mkv");
  wait_for_status("own", DownloadStatus::Completed);
  wait_for_status("srv-1", DownloadStatus::Completed);
  const fs::path film = folder / "Movie" / "Movie.mkv";
  const std::string users_film = replace_by_hand(film);

  Outcome resumed = download_resume(*app, "srv-1", server.url("/media"));
  ASSERT_FALSE(resumed.is_ok());
  EXPECT_EQ(resumed.error(), "The download was not resumed: " + not_listed(film, "resume the download."));
  Outcome retried = download_start(*app, StartRequest{"srv-1", server.url("/media"), "Movie", "Movie.mkv", nullptr, Json::object()});
  ASSERT_FALSE(retried.is_ok());
  EXPECT_EQ(retried.error(), "The download was not started: " + not_listed(film, "download again."));
  Outcome removed = download_remove(*app, "srv-1", true);
  ASSERT_TRUE(removed.is_ok());
  EXPECT_EQ(removed.value(), left_text(film));
  EXPECT_EQ(read_file(film), users_film);
  EXPECT_EQ(media_requests, 2);

  load_downloads(*app);  // a restart: the record file keeps what tells the files apart
  Outcome own = download_remove(*app, "own", true);
  ASSERT_TRUE(own.is_ok());
  EXPECT_EQ(own.value(), nullptr);
  EXPECT_FALSE(fs::exists(folder / "Own"));
}

// A transfer cut short leaves its partial file, which a resume goes on from (it is still the
// program's after its last write); deleted by hand and replaced by the user's file at the same
// inode, it is no longer: the resume asks nothing and the removal leaves it.
TEST_P(NoBirthTimeTest, APartialFileAtTheInodeOfTheDeletedOneIsNotTheDownloads) {
  ScriptServer server([](ScriptConnection& c) {
    if (c.request().range.empty()) return c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "abcd");
    c.send(ScriptServer::head("206 Partial Content", "Content-Range: bytes 4-9/10\r\nContent-Length: 6\r\n") + "ef");
  });
  const std::string ended_early = "The transfer ended early. Resume to continue.";
  const fs::path partial = partial_path(folder / "Movie" / "Movie.mkv");
  start("srv-1", server.url("/media"), "Movie", "Movie.mkv");
  wait_for("srv-1", [&](const Item& i) { return i.error == ended_early; });
  ASSERT_TRUE(download_resume(*app, "srv-1", server.url("/media")).is_ok());
  wait_for("srv-1", [&](const Item& i) { return i.error == ended_early; });
  ASSERT_EQ(read_file(partial), "abcdef");
  ASSERT_EQ(server.requests().back().range, "bytes=4-");

  const std::string users_file = replace_by_hand(partial);
  Outcome resumed = download_resume(*app, "srv-1", server.url("/media"));
  ASSERT_FALSE(resumed.is_ok());
  EXPECT_EQ(resumed.error(), "The download was not resumed: " + not_listed(partial, "resume the download."));
  Outcome removed = download_remove(*app, "srv-1", true);
  ASSERT_TRUE(removed.is_ok());
  EXPECT_EQ(removed.value(), left_text(partial));
  EXPECT_EQ(read_file(partial), users_file);
  EXPECT_EQ(server.requests().size(), 2u);
}

// The partial file at its inode, but shorter than the record last saw it (a power cut can leave
// it so): with a generation it is still the download's, and the resume goes on from its end; with
// only sizes and times nothing can tell, and the refusal and the removal say so and leave it.
TEST_P(NoBirthTimeTest, APartialFileShorterThanTheRecordSawItIsOneNothingCanTellWithoutAGeneration) {
  ScriptServer server([](ScriptConnection& c) {
    if (c.request().range.empty()) return c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "abcd");
    c.send(ScriptServer::head("206 Partial Content", "Content-Range: bytes 2-9/10\r\nContent-Length: 8\r\n") + "cdefghij");
  });
  const fs::path film = folder / "Movie" / "Movie.mkv", partial = partial_path(film);
  start("srv-1", server.url("/media"), "Movie", "Movie.mkv");
  wait_for("srv-1", [](const Item& i) { return i.error == "The transfer ended early. Resume to continue."; });
  ASSERT_EQ(::truncate(partial.c_str(), 2), 0);

  Outcome resumed = download_resume(*app, "srv-1", server.url("/media"));
  if (GetParam()) {
    ASSERT_TRUE(resumed.is_ok()) << resumed.error();
    wait_for_status("srv-1", DownloadStatus::Completed);
    EXPECT_EQ(read_file(film), "abcdefghij");
    EXPECT_EQ(server.requests().back().range, "bytes=2-");
    return;
  }
  const std::string why = " is the file it was downloading, as the drive keeps too little about its files.";
  ASSERT_FALSE(resumed.is_ok());
  EXPECT_EQ(resumed.error(), "The download was not resumed: Lumaret cannot tell whether " + partial.string() + why +
                                 " Move or rename it, then resume the download.");
  Outcome removed = download_remove(*app, "srv-1", true);
  ASSERT_TRUE(removed.is_ok());
  EXPECT_EQ(removed.value(), "The download was removed, but " + partial.string() +
                                 " was left where it is: Lumaret cannot tell whether it" + why);
  EXPECT_EQ(read_file(partial), "ab");
  EXPECT_EQ(server.requests().size(), 1u);
}

// Artwork that two downloads share (their files' names differ only in the extension) and that
// the second one's start wrote again in place: the first one knows the file as it now is, so the
// second one's removal leaves it to the first, whose removal deletes it.
TEST_P(NoBirthTimeTest, SharedArtworkWrittenAgainInPlaceStaysWithTheDownloadThatStillNamesIt) {
  std::atomic<int> posters{0};
  ScriptServer server([&](ScriptConnection& c) {
    if (c.request().path == "/poster") {
      const std::string body = "poster " + std::string(static_cast<std::size_t>(++posters), '*');
      return c.send(ScriptServer::head("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
    }
    c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "ABCDEFGHIJ");
  });
  const fs::path poster = folder / "Movie" / ".Movie.poster.jpg";
  for (const char* file : {"Movie.mkv", "Movie.mp4"}) {
    start(file, server.url("/media"), "Movie", file, Json::object(), Json{{"poster", server.url("/poster")}});
    wait_for_status(file, DownloadStatus::Completed);
  }
  ASSERT_EQ(read_file(poster), "poster **");

  Outcome second = download_remove(*app, "Movie.mp4", true);
  ASSERT_TRUE(second.is_ok());
  EXPECT_EQ(second.value(), nullptr);
  EXPECT_EQ(read_file(poster), "poster **");
  Outcome first = download_remove(*app, "Movie.mkv", true);
  ASSERT_TRUE(first.is_ok());
  EXPECT_EQ(first.value(), nullptr);
  EXPECT_FALSE(fs::exists(folder / "Movie"));
}

// A removal that stopped a running download waits for its worker, which writes out what it was
// still holding: the partial file as that last write left it is the download's, and goes.
TEST_P(NoBirthTimeTest, ARemovalThatWaitedForTheWorkerDeletesThePartialFileItLastWrote) {
  ScriptServer server([](ScriptConnection& c) {
    c.send(ScriptServer::head("200 OK", "Content-Length: 100\r\n") + "0123456789");
    c.stall();
  });
  const fs::path partial = partial_path(folder / "Movie" / "Movie.mkv");
  start("srv-1", server.url("/media"), "Movie", "Movie.mkv");
  wait_for("srv-1", [](const Item& i) { return i.received == 10; });
  Outcome removed = download_remove(*app, "srv-1", true);
  ASSERT_TRUE(removed.is_ok());
  EXPECT_EQ(removed.value(), nullptr);
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(downloads->find("srv-1"));
  server.release();
}

INSTANTIATE_TEST_SUITE_P(FileSystems, NoBirthTimeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "WithGeneration" : "WithoutGeneration"; });

}  // namespace
}  // namespace lumaret::downloads
