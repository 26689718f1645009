// A download killed at random points, with the whole process, resumes after each start and
// ends byte-identical.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "downloads/downloads_fixture.h"
#include "downloads/record_file.h"
#include "support/nginx_server.h"

extern char** environ;

namespace lumaret::downloads {
namespace {

// `facts` "size-and-time" plays a file system that keeps neither birth time nor generation.
pid_t spawn_child(const fs::path& root, const fs::path& folder, const std::string& url, const char* facts = nullptr) {
  std::string r = root.string(), f = folder.string();
  const char* argv[] = {DOWNLOAD_CHILD, r.c_str(), f.c_str(), "srv-restart", url.c_str(), facts, nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, DOWNLOAD_CHILD, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  return pid;
}

TEST(RestartTest, ADownloadKilledAtRandomPointsResumesAfterEachStartToTheSameBytes) {
  TestRoot test_root("restart");
  const fs::path root = test_root.path;
  testing::NginxServer nginx(root / "nginx", "location /slow/ { limit_rate 2m; }");
  const std::string media = random_bytes(6 * 1024 * 1024 + 77, 7);
  write_file(nginx.www() / "slow" / "ep.mkv", media);
  const fs::path folder = root / "Videos";
  const fs::path target = folder / "Show" / "ep.mkv", partial = folder / "Show" / "ep.mkv.part";
  const fs::path records = root / "data" / "downloads.json";

  const auto seed = static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> early_ms(0, 150), late_ms(0, 400);
  auto partial_size = [&] {
    std::error_code ec;
    auto size = fs::file_size(partial, ec);
    return ec ? std::uintmax_t{0} : size;
  };

  std::vector<std::uintmax_t> sizes_at_start;  // the partial file's size as each run began
  for (int run = 0; run < 8; ++run) {
    sizes_at_start.push_back(partial_size());
    pid_t child = spawn_child(root, folder, nginx.url("/slow/ep.mkv"));
    // Every third run dies early, perhaps before its request; the others once bytes flow.
    if (run % 3 == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(early_ms(random)));
    } else {
      for (int i = 0; i < 2000 && partial_size() <= sizes_at_start.back(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(late_ms(random)));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(fs::exists(records) ? read_records(read_file(records)).has_value() : true) << "a kill left a broken record file";
    if (fs::exists(partial)) {
      const std::string bytes = read_file(partial);
      ASSERT_EQ(bytes, media.substr(0, bytes.size())) << "the partial file is not a prefix of the file";
    }
  }
  sizes_at_start.push_back(partial_size());
  pid_t child = spawn_child(root, folder, nginx.url("/slow/ep.mkv"));
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(read_file(target), media);
  EXPECT_FALSE(fs::exists(partial));
  auto saved = read_records(read_file(records));
  ASSERT_TRUE(saved && saved->size() == 1);
  EXPECT_EQ(saved->front().status, DownloadStatus::Completed);
  EXPECT_EQ(saved->front().received, media.size());

  // Every request asked for the rest of the partial file as it stood when some run began.
  std::set<std::string> ranges;
  for (auto size : sizes_at_start) ranges.insert(size ? "bytes=" + std::to_string(size) + "-" : "-");
  bool resumed = false;
  for (const auto& line : nginx.access_log()) {
    EXPECT_TRUE(ranges.contains(line.range)) << "unexpected Range " << line.range;
    resumed = resumed || line.range != "-";
  }
  EXPECT_TRUE(resumed) << "no run was killed after bytes had arrived";
}

// Where the file system keeps neither birth time nor generation, the partial file is told by
// its size and time, which every write changes: a process killed between two saves leaves a
// partial file larger and newer than the record knows. The next start takes it up to the size
// of the last save (the bytes after it are cut) and goes on from there.
TEST(RestartTest, AKillBetweenSavesOnADriveOfSizesAndTimesResumesFromTheLastSave) {
  TestRoot test_root("restart-size-and-time");
  const fs::path root = test_root.path;
  testing::NginxServer nginx(root / "nginx", "location /slow/ { limit_rate 1m; }");
  const std::string media = random_bytes(9 * 1024 * 1024 + 5, 11);
  write_file(nginx.www() / "slow" / "ep.mkv", media);
  const fs::path folder = root / "Videos";
  const fs::path target = folder / "Show" / "ep.mkv", partial = folder / "Show" / "ep.mkv.part";
  const fs::path records = root / "data" / "downloads.json";
  // The partial file's size as the record file last kept it, once that is more than nothing.
  auto saved_size = [&]() -> std::uint64_t {
    auto saved = fs::exists(records) ? read_records(read_file(records)) : std::nullopt;
    if (!saved || saved->empty() || !saved->front().own_files) return 0;
    auto it = saved->front().own_files->find(partial.string());
    return it != saved->front().own_files->end() && it->second.written ? it->second.written->size : 0;
  };
  auto wait_until = [](const std::function<bool()>& done) {
    for (int i = 0; i < 6000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };

  pid_t child = spawn_child(root, folder, nginx.url("/slow/ep.mkv"), "size-and-time");
  std::uint64_t kept = 0;
  const bool saved = wait_until([&] {
    kept = saved_size();
    return kept > 0 && kept < media.size();
  });
  const bool grew = saved && wait_until([&] {
    std::error_code ec;
    return fs::file_size(partial, ec) > kept && !ec;
  });
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(saved) << "while the transfer ran, no save kept the partial file's facts with bytes in it";
  ASSERT_TRUE(grew) << "the partial file did not grow past its saved size before the kill";

  child = spawn_child(root, folder, nginx.url("/slow/ep.mkv"), "size-and-time");
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second start did not complete the download (its reason is above)";
  EXPECT_EQ(read_file(target), media);
  const auto log = nginx.access_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log.back().range, "bytes=" + std::to_string(kept) + "-");
}

}  // namespace
}  // namespace lumaret::downloads
