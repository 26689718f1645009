// What one local-file request costs the shell at 5,000 download records against 50: finding the
// record that names the asked path, then opening the file at the record's own path. The same 50
// files are asked for at both sizes (the downloads screen asks for every row's artwork at once),
// so only the records around them differ. Prints the best of five runs of each, taken in turns,
// and their ratio.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "downloads/downloads.h"
#include "shell/local_files.h"

namespace fs = std::filesystem;
using namespace lumaret;
using namespace lumaret::downloads;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 5;
constexpr int kAsked = 50;
constexpr int kRequests = 20000;

// A record as the page makes them: a film in its own folder with three artwork files.
Item record(const fs::path& folder, int n) {
  const fs::path dir = folder / ("Title " + std::to_string(n) + " (2020)");
  const std::string stem = "Title " + std::to_string(n) + " (2020)";
  Json assets = Json::object();
  for (const char* name : {"poster", "art", "logo"}) assets[name] = (dir / ("." + stem + "." + name + ".jpg")).string();
  return Item{"srv-" + std::to_string(n), (dir / (stem + ".mkv")).string(), 1, 1, DownloadStatus::Completed, {},
              Json{{"serverId", "srv"}, {"localAssets", assets}}, 1, 0};
}

// Microseconds per request, over every asked file in turn.
double per_request(Downloads& downloads, const std::vector<fs::path>& asked) {
  auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    auto written = downloads.written_file(asked[static_cast<std::size_t>(i) % asked.size()]);
    if (!written) throw std::runtime_error("a record's file was not found");
    shell::LocalFile file = shell::open_written_file(written->path, written->identities);
    if (file.status != 200) throw std::runtime_error("a record's file did not open");
    ::close(file.fd);
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRequests;
}

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / ("lumaret-bench-local-files-" + std::to_string(::getpid()));
  try {
    std::vector<Item> records;
    std::vector<fs::path> asked;
    for (int n = 0; n < 5000; ++n) records.push_back(record(folder, n));
    for (int n = 0; n < kAsked; ++n) {
      const fs::path poster = records[static_cast<std::size_t>(n)].meta["localAssets"]["poster"].get<std::string>();
      fs::create_directories(poster.parent_path());
      std::ofstream(poster) << "poster";
      records[static_cast<std::size_t>(n)].own_files = OwnFiles{{poster.string(), *regular_file_at(poster)}};
      asked.push_back(poster);
    }
    Downloads few, many;
    few.replace_all({records.begin(), records.begin() + kAsked});
    many.replace_all(records);

    double few_best = 1e9, many_best = 1e9;
    for (int run = 0; run < kRuns; ++run) {  // each size goes first in every other turn
      if (run % 2) many_best = std::min(many_best, per_request(many, asked));
      few_best = std::min(few_best, per_request(few, asked));
      if (run % 2 == 0) many_best = std::min(many_best, per_request(many, asked));
    }
    std::printf("local files: one request at 5,000 records against 50, best of %d\n", kRuns);
    std::printf("  50 records     %8.2f us/request\n", few_best);
    std::printf("  5,000 records  %8.2f us/request\n", many_best);
    std::printf("  ratio          %8.2f (goal: at most 1.50)\n", many_best / few_best);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_local_files: %s\n", e.what());
    fs::remove_all(folder);
    return 1;
  }
  fs::remove_all(folder);
  return 0;
}
