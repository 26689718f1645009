// A download takes over no file that it did not write: a file at its media, partial or artwork
// path that is not the one a record wrote there stops the start, the resume and the transfer's
// last rename, and stays through a removal; starting the same record again works.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "downloads/at_exit.h"
#include "downloads/downloads_fixture.h"
#include "downloads/file_names.h"
#include "downloads/record_file.h"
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

// What the row of a record whose retry was refused says: the row offers a resume.
std::string retry_row_for(const fs::path& path) {
  return "The download was not started: " + path.string() +
         " already exists and is not one of the downloads Lumaret lists. Move or rename it, then resume the download.";
}

std::string resume_refusal_for(const fs::path& path) {
  return "The download was not resumed: " + path.string() +
         " already exists and is not one of the downloads Lumaret lists. Move or rename it, then resume the download.";
}

std::string left_text(const fs::path& path) {
  return "The download was removed, but " + path.string() + " was left where it is: it is not the file Lumaret downloaded.";
}

// Answers with `film`: from the offset a Range asks for, or whole; a whole answer stops after
// `sent` bytes, where `sent` is smaller, and sends the rest once the server releases it.
void serve_film(ScriptConnection& c, const std::string& film, std::size_t sent) {
  const std::size_t from = c.request().range.empty() ? 0 : std::stoull(c.request().range.substr(6));
  const std::string length = "Content-Length: " + std::to_string(film.size() - from) + "\r\n";
  if (from > 0) {
    const std::string range = "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(film.size() - 1) + "/" +
                              std::to_string(film.size()) + "\r\n";
    return c.send(ScriptServer::head("206 Partial Content", range + length) + film.substr(from));
  }
  c.send(ScriptServer::head("200 OK", length) + film.substr(0, sent));
  if (sent == film.size()) return;
  c.stall();
  c.send(film.substr(sent));
}

// Gives the file at `path` the modification time of the file at `like`.
void same_time_as(const fs::path& path, const fs::path& like) {
  struct stat st {};
  ASSERT_EQ(::lstat(like.c_str(), &st), 0);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class OwnFilesTest : public DownloadsTest {
 protected:
  void wait_until_job_ended(const std::string& id) {
    auto running = [&] {
      std::lock_guard lock(downloads->jobs_mutex);
      return downloads->jobs.contains(id);
    };
    for (int i = 0; i < 6000 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(running()) << id << " is still running";
  }
  Outcome start_film(const std::string& url, const std::string& poster, const std::string& id = "srv-1",
                     Json meta = Json::object()) {
    return download_start(*app, StartRequest{id, url, "Movie (2020)", "Movie (2020).mkv", std::move(meta),
                                             Json{{"poster", poster}}});
  }
  Outcome start_with(const Json& assets) {
    return download_start(*app, StartRequest{"srv-1", "http://127.0.0.1:9/never", "Movie (2020)", "Movie (2020).mkv",
                                             Json::object(), assets});
  }
  // The user's own file at `path`: a new file, whatever was there kept aside (so it cannot be
  // given the same inode).
  void put_mine(const fs::path& path) {
    if (fs::exists(path)) fs::rename(path, root / "aside");
    write_file(path, kMine);
  }
  // The record as "downloads.json" keeps it, once it is saved with the status.
  Json saved_record(const std::string& id, const std::string& status) {
    for (int i = 0; i < 4000; ++i) {
      const Json saved = Json::parse(read_file(records_path()), nullptr, false);
      for (const Json& record : saved.is_array() ? saved : Json::array()) {
        if (record.value("id", "") == id && record.value("status", "") == status) return record;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << id << " was never saved " << status;
    return Json::object();
  }
  fs::path poster() const { return dir() / ".Movie (2020).poster.jpg"; }
  fs::path dir() const { return folder / "Movie (2020)"; }
  fs::path film() const { return dir() / "Movie (2020).mkv"; }
};

TEST_F(OwnFilesTest, AFileThatNoRecordNamesStopsTheStartAndStaysAsItWas) {
  ScriptServer server([](ScriptConnection& c) { c.send(ScriptServer::head("200 OK", "Content-Length: 6\r\n") + "poster"); });
  const fs::path cases[] = {film(), partial_path(film()), poster()};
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

// The film failed (the server refused it), and then the user put their own copy at one of its
// paths: neither a resume nor a retry writes over it, each says so in its own words and the
// download's row shows why it cannot go on, and a removal leaves the file and says so.
TEST_F(OwnFilesTest, AFilePutAtTheDownloadsPathAfterItFailedIsNeitherReplacedNorDeleted) {
  std::atomic<int> media_requests{0};
  ScriptServer server([&](ScriptConnection& c) {
    if (c.request().path == "/poster") return c.send(ScriptServer::head("200 OK", "Content-Length: 6\r\n") + "poster");
    ++media_requests;
    c.send(ScriptServer::head("403 Forbidden", "Content-Length: 0\r\n"));
  });
  // What the downloads screen shows of the record, once the event that says `why` came: the
  // latest "download" event's error.
  auto row_reason = [&](const std::string& why) {
    app->wait_for_event([&](const testing::Event& e) { return e.name == "download" && e.payload.at("error") == why; });
    return events_of("srv-1").back().error;
  };
  for (const fs::path& mine : {film(), partial_path(film()), poster()}) {
    SCOPED_TRACE(mine.string());
    const int asked = media_requests;
    const size_t told = app->events().size();
    ASSERT_TRUE(start_film(server.url("/media"), server.url("/poster")).is_ok());
    wait_for_status("srv-1", DownloadStatus::Failed);
    // The page's last word on the refused transfer comes before the refusals below.
    wait_until_shown("srv-1", DownloadStatus::Failed, told);
    wait_for("srv-1", [&](const Item&) { return media_requests == asked + 1; });
    put_mine(mine);

    // A resume fetches no artwork: only a file at the media or partial path stops it.
    const bool artwork = mine == poster();
    Outcome resumed = download_resume(*app, "srv-1", server.url("/media"));
    ASSERT_EQ(resumed.is_ok(), artwork);
    if (artwork) {
      wait_for("srv-1", [&](const Item& i) { return media_requests == asked + 2 && i.status == DownloadStatus::Failed; });
    } else {
      EXPECT_EQ(resumed.error(), resume_refusal_for(mine));
      EXPECT_EQ(row_reason(resume_refusal_for(mine)), resume_refusal_for(mine));
    }
    Outcome retried = start_film(server.url("/media"), server.url("/poster"));
    ASSERT_FALSE(retried.is_ok());
    EXPECT_EQ(retried.error(), refusal_for(mine));
    EXPECT_EQ(row_reason(retry_row_for(mine)), retry_row_for(mine));
    EXPECT_EQ(events_of("srv-1").back().status, DownloadStatus::Failed);

    Outcome removed = download_remove(*app, "srv-1", true);
    ASSERT_TRUE(removed.is_ok());
    EXPECT_EQ(removed.value(), left_text(mine));
    EXPECT_FALSE(downloads->find("srv-1"));
    EXPECT_EQ(read_file(mine), kMine);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);  // the program's poster went
    EXPECT_EQ(media_requests, asked + (artwork ? 2 : 1));
    fs::remove(mine);
    fs::remove(root / "aside");
  }
}

// The user's film arrives at the path while the download is under way: the finished transfer
// does not rename over it, and says that it ran to its end and what to do, which works.
TEST_F(OwnFilesTest, AFileThatComesWhileTheDownloadRunsIsNotReplacedByItsLastRename) {
  ScriptServer server([](ScriptConnection& c) {
    if (c.request().path == "/poster") return c.send(ScriptServer::head("200 OK", "Content-Length: 6\r\n") + "poster");
    if (c.request().range == "bytes=10-") {
      return c.send(ScriptServer::head("416 Range Not Satisfiable", "Content-Range: bytes */10\r\nContent-Length: 0\r\n"));
    }
    c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "abcd");
    c.stall();
    c.send("efghij");
  });
  ASSERT_TRUE(start_film(server.url("/media"), server.url("/poster")).is_ok());
  wait_for("srv-1", [](const Item& i) { return i.received == 4; });
  write_file(film(), kMine);
  server.release();
  EXPECT_EQ(wait_for_status("srv-1", DownloadStatus::Failed).error,
            "The download ran to its end but could not be put in place: a file that is not Lumaret's now stands at " +
                film().string() + ". Move or rename that file, then resume the download.");
  EXPECT_EQ(read_file(film()), kMine);
  EXPECT_EQ(read_file(partial_path(film())), "abcdefghij");

  fs::rename(film(), root / "mine.mkv");
  ASSERT_TRUE(download_resume(*app, "srv-1", server.url("/media")).is_ok());
  wait_for_status("srv-1", DownloadStatus::Completed);
  EXPECT_EQ(read_file(film()), "abcdefghij");
  EXPECT_EQ(read_file(root / "mine.mkv"), kMine);
}

// The partial file deleted while the download runs: the finished transfer says its file went
// before it could be put in place (it cannot tell where), and a resume fetches it again.
TEST_F(OwnFilesTest, APartialFileDeletedWhileTheDownloadRunsIsFetchedAgainByAResume) {
  std::atomic<int> media_requests{0};
  ScriptServer server([&](ScriptConnection& c) {
    if (c.request().path == "/poster") return c.send(ScriptServer::head("200 OK", "Content-Length: 6\r\n") + "poster");
    c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "abcd");
    if (media_requests++ == 0) c.stall();
    c.send("efghij");
  });
  ASSERT_TRUE(start_film(server.url("/media"), server.url("/poster")).is_ok());
  wait_for("srv-1", [](const Item& i) { return i.received == 4; });
  fs::remove(partial_path(film()));
  server.release();
  EXPECT_EQ(wait_for_status("srv-1", DownloadStatus::Failed).error,
            "The download ran to its end, but its file " + partial_path(film()).string() +
                " was moved or deleted before it could be put in place. Resume the download to fetch it again.");
  ASSERT_TRUE(download_resume(*app, "srv-1", server.url("/media")).is_ok());
  wait_for_status("srv-1", DownloadStatus::Completed);
  EXPECT_EQ(read_file(film()), "abcdefghij");
}

// The record file says which files the record wrote; a resume goes on only from its own partial
// file, and the final rename makes that very file the media file.
TEST_F(OwnFilesTest, AResumeGoesOnFromItsOwnPartialFileAlone) {
  std::atomic<int> media_requests{0};
  ScriptServer server([&](ScriptConnection& c) {
    if (c.request().path == "/poster") return c.send(ScriptServer::head("200 OK", "Content-Length: 6\r\n") + "poster");
    if (media_requests++ == 0) return c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "abcd");
    c.send(ScriptServer::head("206 Partial Content", "Content-Range: bytes 4-9/10\r\nContent-Length: 6\r\n") + "efghij");
  });
  auto inode_at = [](const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? Json(st.st_ino) : Json();
  };
  const std::string partial = partial_path(film()).string();
  ASSERT_TRUE(start_film(server.url("/media"), server.url("/poster")).is_ok());
  wait_for("srv-1", [](const Item& i) { return i.error == "The transfer ended early. Resume to continue."; });
  const Json wrote = saved_record("srv-1", "failed").value("ownFiles", Json::object());
  ASSERT_TRUE(wrote.contains(partial)) << wrote;
  EXPECT_EQ(wrote.at(partial).at("inode"), inode_at(partial));
  EXPECT_EQ(wrote.at(poster().string()).at("inode"), inode_at(poster()));

  // The same name, another file: the resume does not go on from the end of it.
  fs::rename(partial, root / "aside");
  write_file(partial, "wxyz");
  Outcome refused = download_resume(*app, "srv-1", server.url("/media"));
  ASSERT_FALSE(refused.is_ok());
  EXPECT_EQ(refused.error(), resume_refusal_for(partial));
  fs::rename(root / "aside", partial);

  ASSERT_TRUE(download_resume(*app, "srv-1", server.url("/media")).is_ok());
  wait_for_status("srv-1", DownloadStatus::Completed);
  EXPECT_EQ(read_file(film()), "abcdefghij");
  EXPECT_EQ(server.requests().back().range, "bytes=4-");
  const Json done = saved_record("srv-1", "completed").value("ownFiles", Json::object());
  EXPECT_FALSE(done.contains(partial)) << done;
  EXPECT_EQ(done.at(film().string()).at("inode"), wrote.at(partial).at("inode"));
  EXPECT_EQ(inode_at(film()), wrote.at(partial).at("inode"));
}

// The process ended after the last rename put the whole film in place and before the record was
// saved (a kill, a power cut): the record still names the partial file, which is now the film.
// Plays a drive that keeps neither birth times nor generations (ntfs-3g, bindfs): files are
// told by their size and time.
void keep_sizes_and_times_only() {
  filter_file_facts([](FileFacts& facts) {
    facts.born.reset();
    facts.generation.reset();
  });
}

// The next start finishes the download with that film, fetches nothing again, and the film stays
// the download's own, on a drive that keeps birth times and on one that keeps only sizes and
// times.
TEST_F(OwnFilesTest, AFilmPutInPlaceJustBeforeTheProcessEndedIsTheDownloadsAtTheNextStart) {
  ScriptServer server([](ScriptConnection& c) { c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "abcdefghij"); });
  for (const bool sizes_and_times : {false, true}) {
    SCOPED_TRACE(sizes_and_times ? "a drive of sizes and times" : "a drive of birth times");
    if (sizes_and_times) keep_sizes_and_times_only();
    const fs::path partial = partial_path(film());
    write_file(partial, "ABCDEFGHIJ");
    Item record{"srv-1", film().string(), 10, 6, DownloadStatus::Downloading, std::nullopt, Json::object(), 1, 0, std::nullopt};
    record = with_own_files(record);
    fs::rename(partial, film());
    write_file(records_path(), pretty_records({record}));
    load_downloads(*app);

    ASSERT_TRUE(download_resume(*app, "srv-1", server.url("/media")).is_ok());
    const Item done = wait_for("srv-1", [](const Item& i) {
      return i.status == DownloadStatus::Completed || i.status == DownloadStatus::Failed;
    });
    EXPECT_EQ(done.status, DownloadStatus::Completed) << done.error.value_or("");
    EXPECT_EQ(done.received, 10u);
    EXPECT_EQ(read_file(film()), "ABCDEFGHIJ");
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_TRUE(server.requests().empty()) << "the film was fetched again";
    saved_record("srv-1", "completed");

    // The film is the download's: a removal with its files takes it.
    Outcome removed = download_remove(*app, "srv-1", true);
    ASSERT_TRUE(removed.is_ok());
    EXPECT_EQ(removed.value(), Json());
    EXPECT_FALSE(fs::exists(film()));
    filter_file_facts(nullptr);
    fs::remove_all(dir());
  }
}

// The program ends while a start waits for its second artwork (the window closed while a season
// was being queued): the files it wrote are named in the record file, so the next start of the
// title, in the next run, writes over them instead of refusing them as another's.
TEST_F(OwnFilesTest, AStartCutWhileItsArtworkIsFetchedLeavesNoFileTheNextStartRefuses) {
  ScriptServer server([](ScriptConnection& c) {
    const std::string body = c.request().path.substr(1);
    if (body.starts_with("held")) c.stall();
    c.send(ScriptServer::head("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
  });
  for (const bool sizes_and_times : {false, true}) {
    SCOPED_TRACE(sizes_and_times ? "a drive of sizes and times" : "a drive of birth times");
    if (sizes_and_times) keep_sizes_and_times_only();
    const std::string title = sizes_and_times ? "Second" : "First";
    const fs::path art = folder / title / ("." + title + ".art.jpg"), poster = folder / title / ("." + title + ".poster.jpg");
    auto request = [&](const std::string& art_url, const std::string& poster_url) {
      return StartRequest{title, "http://127.0.0.1:9/never", title, title + ".mkv", Json::object(), Json{{"art", art_url}, {"poster", poster_url}}};
    };
    auto run = [&](const std::string& name) {
      auto shell = std::make_unique<testing::FakeShellApp>(root / (name + " run of " + title));
      shell->states().manage<Downloads>();
      load_downloads(*shell);
      EXPECT_TRUE(download_set_dir(*shell, folder.string()).is_ok());
      return shell;
    };
    auto end_job = [&](ShellApp& shell) {
      if (auto worker = cancel_job(shell, title)) {
        EXPECT_TRUE(worker->wait_until_closed(std::chrono::seconds(30)));
      }
    };

    // The art comes first (the names in order), then the poster's answer is held, and the
    // program ends as its window closes.
    auto first = run("first");
    const std::size_t asked = server.requests().size();
    std::thread cut([&] { download_start(*first, request(server.url("/art"), server.url("/held-" + title))); });
    ASSERT_TRUE(server.wait_for_requests(asked + 2));
    ASSERT_EQ(read_file(art), "art");
    downloads_at_exit(*first, std::chrono::seconds(5));
    const fs::path saved = root / ("first run of " + title) / "data" / "downloads.json";
    if (fs::exists(saved)) write_file(root / ("next run of " + title) / "data" / "downloads.json", read_file(saved));

    {
      auto next = run("next");
      // The download is there, interrupted, with the artwork it has.
      auto interrupted = downloads_state(*next).find(title);
      ASSERT_TRUE(interrupted);
      EXPECT_EQ(interrupted->error, "interrupted");
      EXPECT_EQ(interrupted->meta.at("localAssets"), (Json{{"art", art.string()}}));
      Outcome again = download_start(*next, request(server.url("/art-again"), server.url("/poster-again")));
      EXPECT_TRUE(again.is_ok()) << again.error();
      EXPECT_EQ(read_file(art), "art-again");
      EXPECT_EQ(read_file(poster), "poster-again");
      end_job(*next);
    }
    server.release("/held-" + title);
    cut.join();
    end_job(*first);
    filter_file_facts(nullptr);
  }
}

// The same film from a second server (another id, the same path) finds the first one's download
// there, finished or failed before it wrote anything: it is refused with the name of that
// download, and the files there stay its own.
TEST_F(OwnFilesTest, ADownloadOfAnotherIdAtADownloadsPathIsRefusedWithThatDownloadsName) {
  ScriptServer server([](ScriptConnection& c) {
    if (c.request().path == "/poster") return c.send(ScriptServer::head("200 OK", "Content-Length: 6\r\n") + "poster");
    if (c.request().path == "/refused") return c.send(ScriptServer::head("403 Forbidden", "Content-Length: 0\r\n"));
    c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + (c.request().path == "/first" ? "ABCDEFGHIJ" : "0123456789"));
  });
  auto belongs_to = [&](const std::string& whose) {
    return "The download was not started: " + film().string() + " belongs to " + whose +
           ", which Downloads already lists. Remove that download first, then download again.";
  };
  for (const std::string first : {"/first", "/refused"}) {
    SCOPED_TRACE(first);
    const bool completes = first == "/first";
    ASSERT_TRUE(start_film(server.url(first), server.url("/poster"), "srv-1", Json{{"raw", {{"title", "Movie"}}}}).is_ok());
    wait_for_status("srv-1", completes ? DownloadStatus::Completed : DownloadStatus::Failed);
    ASSERT_EQ(fs::exists(film()), completes);
    const std::size_t asked = server.requests().size();

    Outcome refused = start_film(server.url("/second"), server.url("/poster"), "srv-2");
    ASSERT_FALSE(refused.is_ok());
    EXPECT_EQ(refused.error(), belongs_to("the download of “Movie”"));
    // Without a title in its details, the download there is named by its file alone.
    ASSERT_TRUE(download_write_meta(*app, "srv-1", Json{{"raw", Json::object()}}).is_ok());
    EXPECT_EQ(start_film(server.url("/second"), server.url("/poster"), "srv-2").error(), belongs_to("another download"));
    EXPECT_FALSE(downloads->find("srv-2"));
    EXPECT_EQ(server.requests().size(), asked);
    if (completes) {
      EXPECT_EQ(read_file(film()), "ABCDEFGHIJ");
    }
    EXPECT_EQ(read_file(poster()), "poster");
    ASSERT_TRUE(download_remove(*app, "srv-1", true).is_ok());
  }
}

// A retry that asks for fewer artwork files keeps the ones it did not ask for as its own: the
// next start that asks for them again writes them, and the removal deletes them.
TEST_F(OwnFilesTest, ARetryWithFewerArtworkFilesKeepsTheOthersAsItsOwn) {
  ScriptServer server([](ScriptConnection& c) {
    const std::string body = c.request().path.substr(1);
    c.send(ScriptServer::head("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
  });
  const fs::path art = dir() / ".Movie (2020).art.jpg";
  const Json both = {{"poster", server.url("/poster")}, {"art", server.url("/art")}};
  for (const Json& assets : {both, Json{{"poster", server.url("/poster-again")}}, Json{{"poster", server.url("/p")}, {"art", server.url("/a")}}}) {
    SCOPED_TRACE(assets.dump());
    Outcome started = start_with(assets);
    ASSERT_TRUE(started.is_ok()) << started.error();
    EXPECT_EQ(started.value().at("meta").at("localAssets").size(), assets.size());
  }
  EXPECT_EQ(read_file(art), "a");
  EXPECT_EQ(read_file(poster()), "p");

  start_with(Json{{"poster", server.url("/poster")}});
  Outcome removed = download_remove(*app, "srv-1", true);
  ASSERT_TRUE(removed.is_ok());
  EXPECT_EQ(removed.value(), nullptr);
  EXPECT_FALSE(fs::exists(art));
  EXPECT_FALSE(fs::exists(dir()));
}

// A start of the same record whose artwork fetch fails keeps naming the artwork the record it
// replaces fetched, and that file stays as it was.
TEST_F(OwnFilesTest, AReplacedRecordKeepsNamingItsArtworkWhenTheFetchFails) {
  ScriptServer server([](ScriptConnection& c) {
    if (c.request().path == "/poster") return c.send(ScriptServer::head("200 OK", "Content-Length: 6\r\n") + "poster");
    c.send(ScriptServer::head("404 Not Found", "Content-Length: 0\r\n"));
  });
  ASSERT_TRUE(start_with(Json{{"poster", server.url("/poster")}}).is_ok());
  Outcome again = start_with(Json{{"poster", server.url("/gone")}, {"art", server.url("/gone")}});
  ASSERT_TRUE(again.is_ok()) << again.error();
  EXPECT_EQ(again.value().at("meta").at("localAssets"), (Json{{"poster", poster().string()}}));
  EXPECT_EQ(downloads->find("srv-1")->meta.at("localAssets"), (Json{{"poster", poster().string()}}));
  EXPECT_EQ(read_file(poster()), "poster");
}

// Records saved by an earlier version say nothing of which files they wrote: a record that
// completed owns its media file, any record its partial file and its artwork; a film at the path
// of a download that failed is the user's.
TEST_F(OwnFilesTest, RecordsOfAnEarlierVersionOwnTheMediaFileOnlyWhenTheyCompleted) {
  const fs::path done_dir = folder / "Done (2019)", done = done_dir / "Done (2019).mkv", done_poster = done_dir / ".Done (2019).poster.jpg";
  for (const auto& [path, bytes] : std::vector<std::pair<fs::path, std::string>>{
           {done, "done"}, {done_poster, "poster"}, {film(), kMine}, {partial_path(film()), "abcd"}, {poster(), "poster"}}) {
    write_file(path, bytes);
  }
  auto record = [](const std::string& id, const fs::path& file, DownloadStatus status, const fs::path& art) {
    return Item{id, file.string(), 10, 4, status, std::nullopt, Json{{"localAssets", {{"poster", art.string()}}}}, 1, 0, std::nullopt};
  };
  // As the earlier version wrote it: the same film from two servers, both completed at one path.
  const std::string earlier = pretty_records({record("failed", film(), DownloadStatus::Failed, poster()),
                                              record("done", done, DownloadStatus::Completed, done_poster),
                                              record("twin", done, DownloadStatus::Completed, done_poster)});
  ASSERT_EQ(earlier.find("ownFiles"), std::string::npos);
  write_file(records_path(), earlier);
  load_downloads(*app);
  ASSERT_EQ(downloads->copy_items().size(), 3u);

  Outcome resumed = download_resume(*app, "failed", "http://127.0.0.1:9/never");
  ASSERT_FALSE(resumed.is_ok());
  EXPECT_EQ(resumed.error(), resume_refusal_for(film()));
  Outcome removed = download_remove(*app, "failed", true);
  ASSERT_TRUE(removed.is_ok());
  EXPECT_EQ(removed.value(), left_text(film()));
  EXPECT_EQ(read_file(film()), kMine);
  EXPECT_FALSE(fs::exists(partial_path(film())));
  EXPECT_FALSE(fs::exists(poster()));

  EXPECT_EQ(download_remove(*app, "twin", true).value(), nullptr);
  EXPECT_EQ(read_file(done), "done");  // the other record's file too
  EXPECT_EQ(read_file(done_poster), "poster");
  EXPECT_EQ(download_remove(*app, "done", true).value(), nullptr);
  EXPECT_FALSE(fs::exists(done_dir));
}

// A completed record of an earlier version whose film was missing when the program started (its
// drive not mounted yet) keeps that version's rule until the film is seen: once the drive is
// back, in the same run or after a restart, the film is the download's and its removal deletes it.
TEST_F(OwnFilesTest, ACompletedRecordOfAnEarlierVersionOwnsItsFilmOnceItsDriveIsBack) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "in the same run");
    write_file(records_path(), pretty_records({Item{"done", film().string(), 4, 4, DownloadStatus::Completed, std::nullopt,
                                                    Json::object(), 1, 0, std::nullopt}}));
    load_downloads(*app);
    ASSERT_EQ(downloads->find("done")->error, "The downloaded file is missing.");
    write_file(film(), "film");  // the drive is mounted
    if (restart) {
      save_downloads(*app);
      load_downloads(*app);
    }
    Outcome removed = download_remove(*app, "done", true);
    ASSERT_TRUE(removed.is_ok());
    EXPECT_EQ(removed.value(), nullptr);
    EXPECT_FALSE(fs::exists(dir()));
  }
}

// Once a load has seen the film of such a record, that version's rule ends: a film the user puts
// in its place later is not the download's, and its removal leaves it.
TEST_F(OwnFilesTest, OnceItsFilmIsSeenTheEarlierVersionsRuleEnds) {
  write_file(records_path(), pretty_records({Item{"done", film().string(), 4, 4, DownloadStatus::Completed, std::nullopt,
                                                  Json::object(), 1, 0, std::nullopt}}));
  load_downloads(*app);
  write_file(film(), "film");  // the drive is mounted
  save_downloads(*app);
  load_downloads(*app);
  put_mine(film());
  Outcome removed = download_remove(*app, "done", true);
  ASSERT_TRUE(removed.is_ok());
  EXPECT_EQ(removed.value(), left_text(film()));
  EXPECT_EQ(read_file(film()), kMine);
}

// A completed download whose film the user replaced with another file reads at the next start as
// what it is: a file that is not the one downloaded, which stays where it is. Nothing offers the
// other file as the title, and the removal leaves it.
TEST_F(OwnFilesTest, ACompletedDownloadWhoseFilmWasReplacedSaysSoAtTheNextStart) {
  ScriptServer server([](ScriptConnection& c) {
    if (c.request().path == "/poster") return c.send(ScriptServer::head("200 OK", "Content-Length: 6\r\n") + "poster");
    c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "ABCDEFGHIJ");
  });
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "kept");
    ASSERT_TRUE(start_film(server.url("/media"), server.url("/poster")).is_ok());
    wait_for_status("srv-1", DownloadStatus::Completed);
    saved_record("srv-1", "completed");
    if (replaced) put_mine(film());

    load_downloads(*app);
    const Item loaded = *downloads->find("srv-1");
    EXPECT_EQ(loaded.status, replaced ? DownloadStatus::Failed : DownloadStatus::Completed);
    EXPECT_EQ(loaded.error, replaced ? std::optional<std::string>("The downloaded file was replaced: " + film().string() +
                                                                  " is not the file Lumaret downloaded, so it stays where it is.")
                                     : std::nullopt);
    EXPECT_EQ(read_file(film()), replaced ? kMine : "ABCDEFGHIJ");

    Outcome removed = download_remove(*app, "srv-1", true);
    ASSERT_TRUE(removed.is_ok());
    EXPECT_EQ(removed.value(), replaced ? Json(left_text(film())) : Json());
    EXPECT_EQ(fs::exists(film()), replaced);
    fs::remove_all(dir());
    fs::remove(root / "aside");
  }
}

// A paused download whose partial file the user renamed to the film's name, to watch what had
// arrived, is not finished by its resume: the rest is fetched from where the partial file ends
// and the film ends whole, the record never completed short. On a drive of birth times, one of
// sizes and times, and one that numbers its files anew at every look; with the rename made while
// the download ran and resumed while its worker still runs, so the new worker finds the film once
// the older one ended; and with the rename made while the download ran on to its end, which
// writes the whole film under its name: the download completes there, with no resume.
TEST_F(OwnFilesTest, APartialFileRenamedToTheFilmsNameIsFinishedOnlyWhenWhole) {
  const std::string media = random_bytes(4 * 1024 * 1024, 21);
  constexpr std::size_t kSent = 1310720;
  ScriptServer server([&](ScriptConnection& c) { serve_film(c, media, kSent); });
  enum class Renamed { WhilePaused, WhileRunningThenResumed, WhileRunningToTheEnd };
  struct Case {
    const char* drive;
    FactsFilter filter;
    Renamed renamed;
  };
  std::uint64_t looks = 0;
  const FactsFilter numbered_anew = [&](FileFacts& f) {
    f.born.reset(), f.generation.reset(), f.numbers_kept = false, f.inode = ++looks;
  };
  const Case cases[] = {
      {"birth times", nullptr, Renamed::WhilePaused},
      {"sizes and times", [](FileFacts& f) { f.born.reset(), f.generation.reset(); }, Renamed::WhilePaused},
      {"numbered anew", numbered_anew, Renamed::WhilePaused},
      {"birth times, renamed while it ran", nullptr, Renamed::WhileRunningThenResumed},
      {"birth times, renamed while it ran to its end", nullptr, Renamed::WhileRunningToTheEnd},
      {"numbered anew, renamed while it ran to its end", numbered_anew, Renamed::WhileRunningToTheEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    filter_file_facts(c.filter);
    const std::string url = server.url("/media/" + std::to_string(&c - cases));  // a stall of its own
    const std::size_t asked = server.requests().size(), seen = events_of("srv-1").size();
    ASSERT_TRUE(start_film(url, "http://127.0.0.1:9/none").is_ok());
    wait_for("srv-1", [&](const Item& i) { return i.received >= kSent; });
    if (c.renamed == Renamed::WhilePaused) {
      ASSERT_TRUE(download_pause(*app, "srv-1").is_ok());
      wait_until_job_ended("srv-1");
      ASSERT_EQ(fs::file_size(partial_path(film())), kSent);
    }
    fs::rename(partial_path(film()), film());
    const bool resumed = c.renamed != Renamed::WhileRunningToTheEnd;
    if (resumed) {
      ASSERT_TRUE(download_resume(*app, "srv-1", url).is_ok());
    }
    server.release(server.requests().at(asked).path);
    const Item done = wait_for("srv-1", [](const Item& i) {
      return i.status == DownloadStatus::Completed || i.status == DownloadStatus::Failed;
    });
    EXPECT_EQ(done.status, DownloadStatus::Completed) << done.error.value_or("");
    EXPECT_EQ(done.total, media.size());
    EXPECT_TRUE(read_file(film()) == media) << "the film holds " << fs::file_size(film()) << " bytes";
    EXPECT_FALSE(fs::exists(partial_path(film())));
    ASSERT_EQ(server.requests().size(), asked + (resumed ? 2 : 1));
    if (resumed) {
      EXPECT_EQ(server.requests().back().range, "bytes=" + std::to_string(kSent) + "-");
    }
    const auto events = events_of("srv-1");
    for (auto event = events.begin() + static_cast<std::ptrdiff_t>(seen); event != events.end(); ++event) {
      if (event->status == DownloadStatus::Completed) {
        EXPECT_EQ(event->received, media.size()) << "completed short";
      }
    }
    wait_until_job_ended("srv-1");
    // The film is the download's own: its removal deletes it.
    Outcome removed = download_remove(*app, "srv-1", true);
    ASSERT_TRUE(removed.is_ok());
    EXPECT_EQ(removed.value(), Json());
    EXPECT_FALSE(fs::exists(film()));
    filter_file_facts(nullptr);
    fs::remove_all(dir());
  }
}

// On a drive that hands a freed inode number to the next file (ntfs-3g, bindfs over ext4), the
// user's file put at a download's path with the same size and time as the download's own, but
// other bytes, is not the download's: not its film at the next start, not its partial file to
// resume from, and not deleted by its removal.
TEST_F(OwnFilesTest, AFileOfTheSameSizeAndTimeWithOtherBytesIsNotTheDownloads) {
  ScriptServer server([](ScriptConnection& c) {
    if (c.request().path == "/whole") return c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "abcdefghij");
    serve_film(c, "abcdefghij", 4);
  });
  // Every file gets the one number, as the freed one is given back at once.
  filter_file_facts([](FileFacts& f) {
    f.born.reset();
    f.generation.reset();
    f.inode = 42;
  });
  for (const bool partial : {false, true}) {
    SCOPED_TRACE(partial ? "the partial file" : "the film");
    ASSERT_TRUE(start_film(server.url(partial ? "/part" : "/whole"), "http://127.0.0.1:9/none").is_ok());
    if (partial) {
      wait_for("srv-1", [](const Item& i) { return i.received >= 4; });
      ASSERT_TRUE(download_pause(*app, "srv-1").is_ok());
      server.release("/part");
    } else {
      wait_for_status("srv-1", DownloadStatus::Completed);
    }
    wait_until_job_ended("srv-1");
    saved_record("srv-1", partial ? "paused" : "completed");
    const fs::path path = partial ? partial_path(film()) : film();
    const std::string mine = partial ? "wxyz" : "0123456789";
    write_file(root / "mine", mine);
    same_time_as(root / "mine", path);
    fs::remove(path);
    fs::rename(root / "mine", path);

    load_downloads(*app);
    const Item loaded = *downloads->find("srv-1");
    if (partial) {
      Outcome resumed = download_resume(*app, "srv-1", server.url("/part"));
      ASSERT_FALSE(resumed.is_ok());
      EXPECT_EQ(resumed.error(), resume_refusal_for(path));
    } else {
      EXPECT_EQ(loaded.status, DownloadStatus::Failed);
      EXPECT_EQ(loaded.error, "The downloaded file was replaced: " + path.string() +
                                  " is not the file Lumaret downloaded, so it stays where it is.");
    }
    Outcome removed = download_remove(*app, "srv-1", true);
    ASSERT_TRUE(removed.is_ok());
    EXPECT_EQ(removed.value(), left_text(path));
    EXPECT_EQ(read_file(path), mine);
    fs::remove_all(dir());
  }
  filter_file_facts(nullptr);
}

}  // namespace
}  // namespace lumaret::downloads
