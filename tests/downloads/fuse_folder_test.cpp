// A download folder on a FUSE file system (bindfs: no birth time, and a kernel that relays the
// generation request to a daemon that cannot answer it): the record names the film by its real
// inode number, and a film of the user's at its path, of the same size and time, stays through a
// removal. And one on an exFAT drive through exfat-fuse, which numbers its files anew at every
// mount: after a remount the downloads are still the program's own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "downloads/downloads_fixture.h"
#include "downloads/record_file.h"
#include "downloads/script_server.h"
#include "shell/local_files.h"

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

// An exFAT file system made in an image file, shown at `at` by exfat-fuse in the foreground
// through a loop device that goes when nothing holds it any more. exfat-fuse unmounts when it is
// told to end, and is told so by the kernel should this process die first.
class ExfatMount {
 public:
  ExfatMount(const fs::path& image, const fs::path& at) : at_(at) {
    fs::create_directories(at);
    for (const char* program : {kMakeFs, kMount}) {
      if (::access(program, X_OK) != 0) {
        failure_ = std::string(program) + " is not installed (scripts/bootstrap.sh installs exfatprogs and exfat-fuse)";
        return;
      }
    }
    {
      const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::ftruncate(fd, 64 << 20) != 0) {
        failure_ = "cannot make the image file " + image.string();
        if (fd >= 0) ::close(fd);
        return;
      }
      ::close(fd);
    }
    const std::string make = std::string(kMakeFs) + " '" + image.string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
      failure_ = "mkfs.exfat could not make a file system in " + image.string();
      return;
    }
    if (!attach(image)) return;
    mount();
  }
  ~ExfatMount() {
    unmount();
    if (loop_ >= 0) ::close(loop_);  // the loop device goes once exfat-fuse has let it go too
  }

  // Ends exfat-fuse, which writes everything out and unmounts; true when the mount went.
  bool unmount() {
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (!is_fuse_mount(at_)) return true;
    const std::string command = "umount -l '" + at_.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << "the exFAT mount at " << at_ << " stayed";
    return false;
  }
  void mount() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
      // -d keeps it in the foreground (and prints what it does, to nowhere).
      ::execl(kMount, kMount, "-d", device_.c_str(), at_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 2000 && !is_fuse_mount(at_); ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        failure_ = "exfat-fuse ended at once (status " + std::to_string(status) + "): /dev/fuse missing or not usable?";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!is_fuse_mount(at_)) failure_ = "exfat-fuse did not mount " + at_.string() + " within 10 s";
  }
  // Why no exFAT mount could be made; empty when it was.
  const std::string& failure() const { return failure_; }

 private:
  static constexpr const char* kMakeFs = "/usr/sbin/mkfs.exfat";
  static constexpr const char* kMount = "/usr/sbin/mount.exfat-fuse";

  // exfat-fuse run by root wants a block device: a loop device over the image, cleared by the
  // kernel once its last holder closes it.
  bool attach(const fs::path& image) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int number = control >= 0 ? ::ioctl(control, LOOP_CTL_GET_FREE) : -1;
    if (control >= 0) ::close(control);
    device_ = "/dev/loop" + std::to_string(number);
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    loop_ = number >= 0 ? ::open(device_.c_str(), O_RDWR | O_CLOEXEC) : -1;
    struct loop_config config {};
    config.fd = static_cast<std::uint32_t>(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    const bool attached = backing >= 0 && loop_ >= 0 && ::ioctl(loop_, LOOP_CONFIGURE, &config) == 0;
    const int error = errno;
    if (backing >= 0) ::close(backing);
    if (!attached) {
      failure_ = "no loop device could be attached to the image (this needs root and /dev/loop-control): " +
                 std::string(std::strerror(error));
      if (loop_ >= 0) ::close(loop_);
      loop_ = -1;
    }
    return attached;
  }

  fs::path at_;
  std::string device_;
  int loop_ = -1;
  pid_t pid_ = -1;
  std::string failure_;
};

std::uint64_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class FuseFolderTest : public DownloadsTest {
 protected:
  FuseFolderTest() : mount_(root / "disk", root / "fuse") {}
  ~FuseFolderTest() override {
    // Every worker ends before the mount goes, so no file stays open in it.
    end_every_job();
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

// bindfs over ext4 hands the inode number of a deleted file to a later one (the lowest free number
// of its group first): the user's film at that number, with the deleted film's size and time but
// other bytes, is not the download's.
TEST_F(FuseFolderTest, TheUsersFilmAtTheFreedInodeWithOtherBytesIsNotTheDownloads) {
  ASSERT_EQ(mount_.failure(), "") << "no FUSE mount could be made, so nothing here was tried";
  const fs::path fuse_folder = root / "fuse" / "Videos";
  ASSERT_TRUE(download_set_dir(*app, fuse_folder.string()).is_ok());
  ScriptServer server([](ScriptConnection& c) { c.send(ScriptServer::head("200 OK", "Content-Length: 10\r\n") + "ABCDEFGHIJ"); });
  start("srv-1", server.url("/media"), "Movie", "Movie.mkv");
  wait_for_status("srv-1", DownloadStatus::Completed);
  const fs::path film = fuse_folder / "Movie" / "Movie.mkv";
  for (int i = 0; i < 4000 && read_file(records_path()).find("\"completed\"") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  struct stat st {};
  ASSERT_EQ(::lstat(film.c_str(), &st), 0);
  const std::string mine = "0123456789";
  fs::remove(film);
  std::vector<fs::path> others;
  for (int i = 0; i < 10000 && !fs::exists(film); ++i) {
    const fs::path candidate = film.parent_path() / ("mine-" + std::to_string(i));
    write_file(candidate, mine);
    if (inode_of(candidate) == st.st_ino) {
      fs::rename(candidate, film);
    } else {
      others.push_back(candidate);
    }
  }
  for (const fs::path& other : others) fs::remove(other);
  ASSERT_EQ(inode_of(film), st.st_ino) << "the freed inode number was not given back, so this shows nothing";
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, film.c_str(), times, 0), 0);

  load_downloads(*app);
  const Item loaded = *downloads->find("srv-1");
  EXPECT_EQ(loaded.status, DownloadStatus::Failed);
  EXPECT_EQ(loaded.error, replaced_film_text(film.string()));
  Outcome removed = download_remove(*app, "srv-1", true);
  ASSERT_TRUE(removed.is_ok());
  EXPECT_EQ(removed.value(), "The download was removed, but " + film.string() +
                                 " was left where it is: it is not the file Lumaret downloaded.");
  EXPECT_EQ(read_file(film), mine);
}

class ExfatFolderTest : public DownloadsTest {
 protected:
  ExfatFolderTest() : mount_(root / "exfat.img", root / "exfat") {}
  ~ExfatFolderTest() override {
    // Every worker ends before the mount goes, so no file stays open in it.
    end_every_job();
  }

  // Waits until "downloads.json" holds every record with the status given for it.
  void wait_until_saved(const std::map<std::string, std::string>& statuses) {
    for (int i = 0; i < 4000; ++i) {
      const Json list = Json::parse(read_file(records_path()), nullptr, false);
      std::map<std::string, std::string> saved;
      for (const Json& record : list.is_array() ? list : Json::array()) saved[record.value("id", "")] = record.value("status", "");
      if (saved == statuses) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "downloads.json never held the records as expected: " << read_file(records_path());
  }

  ExfatMount mount_;
};

// Downloads on an exFAT drive, the drive unmounted and mounted again, its files looked up in
// another order so that each has another inode number, and the program started again: the
// completed downloads are still completed, their artwork served and their files removed as the
// program's own; the paused one resumes from its partial file; and the user's film that replaced
// one of them, of the same size and time, is neither played as it nor deleted.
TEST_F(ExfatFolderTest, DownloadsStayTheProgramsOwnAfterTheDriveIsMountedAgain) {
  ASSERT_EQ(mount_.failure(), "") << "no exFAT mount could be made, so nothing here was tried";
  const fs::path videos = root / "exfat" / "Videos";
  ASSERT_TRUE(download_set_dir(*app, videos.string()).is_ok());
  const std::map<std::string, std::string> films = {{"/one", random_bytes(300 * 1024, 11)},
                                                     {"/two", random_bytes(200 * 1024, 12)},
                                                     {"/three", random_bytes(3 * 1024 * 1024, 13)},
                                                     {"/four", random_bytes(100 * 1024, 14)}};
  constexpr std::size_t kSentBeforePause = 1536 * 1024;
  ScriptServer server([&](ScriptConnection& c) {
    const std::string& path = c.request().path;
    if (path == "/poster") return c.send(ScriptServer::head("200 OK", "Content-Length: 6\r\n") + "poster");
    const std::string& film = films.at(path);
    const std::size_t from = c.request().range.empty() ? 0 : std::stoull(c.request().range.substr(6));
    const std::string length = "Content-Length: " + std::to_string(film.size() - from) + "\r\n";
    if (from > 0) {
      return c.send(ScriptServer::head("206 Partial Content", "Content-Range: bytes " + std::to_string(from) + "-" +
                                                                  std::to_string(film.size() - 1) + "/" +
                                                                  std::to_string(film.size()) + "\r\n" + length) +
                    film.substr(from));
    }
    if (path != "/three") return c.send(ScriptServer::head("200 OK", length) + film);
    c.send(ScriptServer::head("200 OK", length) + film.substr(0, kSentBeforePause));
    c.stall();
  });
  start("srv-1", server.url("/one"), "One", "One.mkv", Json::object(), Json{{"poster", server.url("/poster")}});
  // The same poster beside another film, most likely in the same second: another file all the same.
  start("srv-2", server.url("/two"), "Two", "Two.mkv", Json::object(), Json{{"poster", server.url("/poster")}});
  start("srv-4", server.url("/four"), "Four", "Four.mkv");
  for (const char* id : {"srv-1", "srv-2", "srv-4"}) wait_for_status(id, DownloadStatus::Completed);
  start("srv-3", server.url("/three"), "Three", "Three.mkv");
  wait_for("srv-3", [&](const Item& i) { return i.received >= kSentBeforePause; });
  ASSERT_TRUE(download_pause(*app, "srv-3").is_ok());
  server.release();
  wait_until_saved({{"srv-1", "completed"}, {"srv-2", "completed"}, {"srv-3", "paused"}, {"srv-4", "completed"}});
  const fs::path one = videos / "One" / "One.mkv", two = videos / "Two" / "Two.mkv", four = videos / "Four" / "Four.mkv";
  const fs::path poster = videos / "One" / ".One.poster.jpg", partial = partial_path(videos / "Three" / "Three.mkv");
  ASSERT_EQ(read_file(partial), films.at("/three").substr(0, kSentBeforePause));

  // The user's own film in place of the fourth: the same size and time, other bytes.
  const std::string mine = random_bytes(films.at("/four").size(), 15);
  struct stat st {};
  ASSERT_EQ(::lstat(four.c_str(), &st), 0);
  write_file(four.parent_path() / "mine.mkv", mine);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (four.parent_path() / "mine.mkv").c_str(), times, 0), 0);
  fs::rename(four.parent_path() / "mine.mkv", four);

  const std::uint64_t first_inode = inode_of(one);
  ASSERT_TRUE(mount_.unmount());
  mount_.mount();
  ASSERT_EQ(mount_.failure(), "") << "exfat-fuse could not mount the drive again";
  for (const fs::path& path : {four, partial, two, poster, one}) ASSERT_NE(inode_of(path), 0u) << path;
  ASSERT_NE(inode_of(one), first_inode) << "the drive kept the inode number, so this shows nothing";

  load_downloads(*app);
  for (const char* id : {"srv-1", "srv-2"}) {
    const Item loaded = *downloads->find(id);
    EXPECT_EQ(loaded.status, DownloadStatus::Completed) << id << ": " << loaded.error.value_or("");
  }
  EXPECT_EQ(read_file(one), films.at("/one"));
  EXPECT_EQ(read_file(two), films.at("/two"));
  auto written = downloads->written_file(poster);
  ASSERT_TRUE(written);
  shell::LocalFile served = shell::open_written_file(written->path, written->identities);
  EXPECT_EQ(served.status, 200) << "the poster is not served";
  if (served.fd >= 0) ::close(served.fd);
  const Item replaced = *downloads->find("srv-4");
  EXPECT_EQ(replaced.status, DownloadStatus::Failed);
  EXPECT_EQ(replaced.error, replaced_film_text(four.string()));

  // The records keep the numbers the files have now.
  save_downloads(*app);
  const Json saved = Json::parse(read_file(records_path()));
  for (const Json& record : saved) {
    if (record.at("id") == "srv-2") {
      EXPECT_EQ(record.at("ownFiles").at(two.string()).at("inode"), inode_of(two));
    }
  }

  ASSERT_TRUE(download_resume(*app, "srv-3", server.url("/three")).is_ok());
  const Item resumed = wait_for("srv-3", [](const Item& i) {
    return i.status == DownloadStatus::Completed || i.status == DownloadStatus::Failed;
  });
  EXPECT_EQ(resumed.status, DownloadStatus::Completed) << resumed.error.value_or("");
  EXPECT_EQ(read_file(videos / "Three" / "Three.mkv"), films.at("/three"));
  EXPECT_EQ(server.requests().back().range, "bytes=" + std::to_string(kSentBeforePause) + "-");

  Outcome removed = download_remove(*app, "srv-1", true);
  ASSERT_TRUE(removed.is_ok());
  EXPECT_EQ(removed.value(), Json());
  EXPECT_FALSE(fs::exists(one));
  EXPECT_FALSE(fs::exists(poster));
  EXPECT_TRUE(fs::exists(videos / "Two" / ".Two.poster.jpg"));
  removed = download_remove(*app, "srv-4", true);
  ASSERT_TRUE(removed.is_ok());
  EXPECT_EQ(removed.value(), "The download was removed, but " + four.string() +
                                 " was left where it is: it is not the file Lumaret downloaded.");
  EXPECT_EQ(read_file(four), mine);
}

}  // namespace
}  // namespace lumaret::downloads
