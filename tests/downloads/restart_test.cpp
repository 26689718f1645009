// A download killed at random points, with the whole process, resumes after each start and
// ends byte-identical.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "downloads/downloads_fixture.h"
#include "downloads/record_file.h"
#include "support/nginx_server.h"

extern char** environ;

namespace lumaret::downloads {
namespace {

pid_t spawn_child(const fs::path& root, const fs::path& folder, const std::string& url) {
  std::string r = root.string(), f = folder.string();
  const char* argv[] = {DOWNLOAD_CHILD, r.c_str(), f.c_str(), "srv-restart", url.c_str(), nullptr};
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

}  // namespace
}  // namespace lumaret::downloads
