// Throughput of the download manager against `curl -o`, both fetching the same 1 GiB file from
// nginx on loopback in the same run. Prints the best of five runs of each, taken in turns, and their ratio.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "downloads/download_commands.h"
#include "downloads/downloads.h"
#include "support/fake_shell_app.h"
#include "support/nginx_server.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace lumaret;
using namespace lumaret::downloads;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uintmax_t kSize = std::uintmax_t{1} << 30;
constexpr int kRuns = 5;
// The most one fetch of the file may take, by either side: about 5 MiB/s, a small fraction of
// what loopback gives even on a loaded machine. A fetch that stops moving fails the bench, while a
// slow one still reports its ratio against the goal.
constexpr std::chrono::seconds kFetchBound{200};

void write_source(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> block(1 << 21);  // 16 MiB
  for (std::uintmax_t written = 0; written < kSize; written += block.size() * 8) {
    for (auto& v : block) v = random();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double curl_once(const std::string& url, const fs::path& out) {
  std::string target = out.string();
  const char* argv[] = {"curl", "-s", "-o", target.c_str(), url.c_str(), nullptr};
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) throw std::runtime_error("curl is missing");
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() - start > kFetchBound) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      throw std::runtime_error("curl did not fetch the file within " + std::to_string(kFetchBound.count()) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  double took = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || fs::file_size(out) != kSize) throw std::runtime_error("curl failed");
  fs::remove(out);
  return took;
}

double manager_once(testing::FakeShellApp& app, Downloads& downloads, const std::string& url, int run) {
  const std::string id = "bench-" + std::to_string(run);
  auto start = Clock::now();
  Outcome started = download_start(app, StartRequest{id, url, "bench", "big-" + std::to_string(run) + ".bin", nullptr, Json::object()});
  if (!started.is_ok()) throw std::runtime_error(started.error());
  for (;;) {
    auto item = downloads.find(id);
    if (item && item->status == DownloadStatus::Completed) break;
    if (item && item->status == DownloadStatus::Failed) throw std::runtime_error(item->error.value_or("failed"));
    if (Clock::now() - start > kFetchBound) {
      throw std::runtime_error("the download manager did not complete the download within " + std::to_string(kFetchBound.count()) +
                               " s (" + (item ? std::to_string(item->received) + " of " + std::to_string(kSize) + " bytes received" : std::string("no record")) + ")");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  double took = seconds_since(start);
  if (fs::file_size(downloads.find(id)->file_path) != kSize) throw std::runtime_error("the download is not whole");
  download_remove(app, id, true);
  return took;
}

double mib_per_second(double seconds) { return static_cast<double>(kSize) / (1 << 20) / seconds; }

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("lumaret-bench-downloads-" + std::to_string(::getpid()));
  fs::remove_all(root);
  int result = 0;
  try {
    testing::NginxServer nginx(root / "nginx");
    write_source(nginx.www() / "big.bin");
    const std::string url = nginx.url("/big.bin");
    testing::FakeShellApp app(root / "app");
    Downloads& downloads = app.states().manage<Downloads>();
    download_set_dir(app, (root / "downloads").string());

    double curl_best = 1e9, manager_best = 1e9;
    curl_once(url, root / "warm.bin");  // brings the source into the page cache
    for (int run = 0; run < kRuns; ++run) {
      curl_best = std::min(curl_best, curl_once(url, root / "curl.bin"));
      manager_best = std::min(manager_best, manager_once(app, downloads, url, run));
      app.drain_ui();
    }
    std::printf("downloads: 1 GiB from nginx on loopback, best of %d\n", kRuns);
    std::printf("  curl -o           %8.1f MiB/s\n", mib_per_second(curl_best));
    std::printf("  download manager  %8.1f MiB/s\n", mib_per_second(manager_best));
    std::printf("  ratio             %8.2f (goal: at least 0.90)\n", curl_best / manager_best);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_downloads: %s\n", e.what());
    result = 1;
  }
  fs::remove_all(root);
  std::fflush(stdout);
  std::_Exit(result);  // the fake application's pools are not torn down
}
