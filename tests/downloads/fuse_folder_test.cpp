// A download folder on a FUSE file system (bindfs: no birth time, and a kernel that relays the
// generation request to a daemon that cannot answer it): the record names the film by its real
// inode number, and a film of the user's at its path, of the same size and time, stays through a
// removal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "downloads/downloads_fixture.h"
#include "downloads/script_server.h"

namespace lumaret::downloads {
namespace {

using testing::ScriptConnection;
using testing::ScriptServer;

constexpr long kFuseMagic = 0x65735546;

// Whether a FUSE file system is mounted at `path` itself (the folder above may lie on one too).
bool is_fuse_mount(const fs::path& path) {
  struct statfs fs_info {};
  struct stat here {}, above {};
  return ::statfs(path.c_str(), &fs_info) == 0 && fs_info.f_type == kFuseMagic && ::stat(path.c_str(), &here) == 0 &&
         ::stat(path.parent_path().c_str(), &above) == 0 && here.st_dev != above.st_dev;
}

// `source` shown again at `at` by bindfs in the foreground. bindfs unmounts when it is told to
// end, and is told so by the kernel should this process die first.
class BindfsMount {
 public:
  BindfsMount(const fs::path& source, const fs::path& at) : at_(at) {
    fs::create_directories(source);
    fs::create_directories(at);
    const std::string program = "/usr/bin/bindfs", from = source.string(), to = at.string();
    if (::access(program.c_str(), X_OK) != 0) {
      failure_ = "bindfs is not installed (scripts/bootstrap.sh installs it)";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::execl(program.c_str(), program.c_str(), "-f", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 2000 && !is_fuse_mount(at); ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        failure_ = "bindfs ended at once (status " + std::to_string(status) + "): /dev/fuse missing or not usable?";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!is_fuse_mount(at)) failure_ = "bindfs did not mount " + to + " within 10 s";
  }
  ~BindfsMount() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    if (is_fuse_mount(at_)) {
      const std::string command = "umount -l '" + at_.string() + "'";
      EXPECT_EQ(std::system(command.c_str()), 0) << "the FUSE mount at " << at_ << " stayed";
    }
  }
  // Why no FUSE mount could be made; empty when it was.
  const std::string& failure() const { return failure_; }

 private:
  fs::path at_;
  pid_t pid_ = -1;
  std::string failure_;
};

class FuseFolderTest : public DownloadsTest {
 protected:
  FuseFolderTest() : mount_(root / "disk", root / "fuse") {}
  ~FuseFolderTest() override {
    // Every worker ends before the mount goes, so no file stays open in it.
    std::vector<std::string> ids;
    {
      std::lock_guard lock(downloads->jobs_mutex);
      for (const auto& entry : downloads->jobs) ids.push_back(entry.first);
    }
    for (const auto& id : ids) {
      if (auto done = cancel_job(*app, id)) done->wait_until_closed(std::chrono::seconds(30));
    }
  }

  BindfsMount mount_;
};

TEST_F(FuseFolderTest, TheFilmIsRecordedByItsInodeAndTheUsersFilmOfTheSameSizeAndTimeStays) {
  ASSERT_EQ(mount_.failure(), "") << "no FUSE mount could be made, so nothing here was tried";
  const fs::path fuse_folder = root / "fuse" / "Videos";
  ASSERT_TRUE(download_set_dir(*app, fuse_folder.string()).is_ok());
  ScriptServer server([](ScriptConnection& c) { c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "ABCDEFGHIJ"); });
  start("srv-1", server.url("/media"), "Movie", "Movie.mkv");
  wait_for_status("srv-1", DownloadStatus::Completed);
  const fs::path film = fuse_folder / "Movie" / "Movie.mkv";

  struct stat st {};
  ASSERT_EQ(::lstat(film.c_str(), &st), 0);
  Json saved;
  for (int i = 0; i < 4000 && saved.is_null(); ++i) {
    const Json list = Json::parse(read_file(records_path()), nullptr, false);
    for (const Json& record : list.is_array() ? list : Json::array()) {
      if (record.value("status", "") == "completed") saved = record;
    }
    if (saved.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(saved.is_object()) << "the completed record was never saved";
  EXPECT_EQ(saved["ownFiles"][film.string()]["inode"], st.st_ino) << saved.dump();

  // The user's film, of the same size and time, put in its place: only the inode tells them apart.
  const std::string mine = "mine:12345";
  const fs::path aside = film.parent_path() / "mine.mkv";
  write_file(aside, mine);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, aside.c_str(), times, 0), 0);
  fs::rename(aside, film);

  Outcome removed = download_remove(*app, "srv-1", true);
  ASSERT_TRUE(removed.is_ok());
  EXPECT_EQ(removed.value(), "The download was removed, but " + film.string() +
                                 " was left where it is: it is not the file Lumaret downloaded.");
  EXPECT_EQ(read_file(film), mine);
}

}  // namespace
}  // namespace lumaret::downloads
