// A completed download on each kind of drive, the drive's times moved before the next start, as
// they move on FAT (which keeps local times) when the time zone changes: the film is still the
// download's where only the time zone can have moved them, and another file otherwise. Played
// through the facts that identities are read from.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "downloads/downloads_fixture.h"
#include "downloads/script_server.h"

namespace lumaret::downloads {
namespace {

using testing::ScriptConnection;
using testing::ScriptServer;

constexpr std::int64_t kSecond = 1'000'000'000, kHour = 3600 * kSecond;

class DriveKindsTest : public DownloadsTest {
 protected:
  ~DriveKindsTest() override { filter_file_facts(nullptr); }

  // Waits until "downloads.json" holds the record as completed.
  void wait_until_saved_completed(const std::string& id) {
    for (int i = 0; i < 4000; ++i) {
      const Json saved = Json::parse(read_file(records_path()), nullptr, false);
      for (const Json& record : saved.is_array() ? saved : Json::array()) {
        if (record.value("id", "") == id && record.value("status", "") == "completed") return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << id << " was never saved completed";
  }

  // Plays the drive `facts` tells, whose times read `moved_` nanoseconds later.
  void play(FactsFilter facts) {
    filter_file_facts([this, facts = std::move(facts)](FileFacts& f) {
      facts(f);
      if (f.born) *f.born += static_cast<std::uint64_t>(moved_.load());
      f.written.modified += static_cast<std::uint64_t>(moved_.load());
    });
  }

  std::atomic<std::uint64_t> looks_ = 0;  // a drive that numbers its files anew gives each look a number
  std::atomic<std::int64_t> moved_ = 0;
};

TEST_F(DriveKindsTest, AFilmWhoseTimesMovedIsTheDownloadsOnlyWhereTheTimeZoneCanHaveMovedThem) {
  ScriptServer server([](ScriptConnection& c) { c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "ABCDEFGHIJ"); });
  // The kernel's FAT reports its files' creation time as their birth time (Linux 6.0 on); a FUSE
  // FAT driver reports none; both keep local times. The kernel's exFAT keeps their offset.
  const FactsFilter kernel_fat = [this](FileFacts& f) {
    f.generation.reset(), f.numbers_kept = false, f.local_times = true, f.inode = ++looks_;
  };
  const FactsFilter fuse_fat = [this](FileFacts& f) {
    f.born.reset(), f.generation.reset(), f.numbers_kept = false, f.local_times = true, f.inode = ++looks_;
  };
  const FactsFilter exfat = [this](FileFacts& f) { f.generation.reset(), f.numbers_kept = false, f.inode = ++looks_; };
  const FactsFilter sizes_and_times = [](FileFacts& f) { f.born.reset(), f.generation.reset(); };
  struct Case {
    const char* drive;
    const FactsFilter& facts;
    std::int64_t moved;  // nanoseconds
    bool users_film;     // the user's film of the same size and time put in its place first
    bool the_downloads;
  };
  const Case cases[] = {
      {"kernel FAT, an hour later", kernel_fat, kHour, false, true},
      {"kernel FAT, 7 s later", kernel_fat, 7 * kSecond, false, false},
      {"FUSE FAT, an hour earlier", fuse_fat, -kHour, false, true},
      {"FUSE FAT, a quarter hour later", fuse_fat, kHour / 4, false, true},
      {"FUSE FAT, 26 hours earlier", fuse_fat, -26 * kHour, false, true},
      {"FUSE FAT, 7 s later", fuse_fat, 7 * kSecond, false, false},
      {"FUSE FAT, 26 hours and a quarter later", fuse_fat, 26 * kHour + kHour / 4, false, false},
      {"FUSE FAT, an hour later, the user's film", fuse_fat, kHour, true, false},
      {"exFAT, an hour later", exfat, kHour, false, false},
      {"sizes and times, an hour later", sizes_and_times, kHour, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    moved_ = 0;
    play(c.facts);
    const std::string id = c.drive;
    start(id, server.url("/film"), id, "Film.mkv");
    wait_for_status(id, DownloadStatus::Completed);
    wait_until_saved_completed(id);
    const fs::path film = folder / id / "Film.mkv";
    std::string bytes = "ABCDEFGHIJ";
    if (c.users_film) {
      bytes = "0123456789";
      write_file(root / "mine", bytes);
      struct stat st {};
      ASSERT_EQ(::lstat(film.c_str(), &st), 0);
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, (root / "mine").c_str(), times, 0), 0);
      fs::rename(root / "mine", film);
    }
    moved_ = c.moved;

    load_downloads(*app);  // the next start
    const Item loaded = *downloads->find(id);
    EXPECT_EQ(loaded.status, c.the_downloads ? DownloadStatus::Completed : DownloadStatus::Failed);
    EXPECT_EQ(loaded.error, c.the_downloads ? std::nullopt
                                            : std::optional<std::string>("The downloaded file was replaced: " + film.string() +
                                                                         " is not the file Lumaret downloaded, so it stays where it is."));
    Outcome removed = download_remove(*app, id, true);
    ASSERT_TRUE(removed.is_ok());
    EXPECT_EQ(fs::exists(film), !c.the_downloads);
    if (!c.the_downloads) {
      EXPECT_EQ(read_file(film), bytes);
      fs::remove_all(film.parent_path());
    }
  }
}

}  // namespace
}  // namespace lumaret::downloads
