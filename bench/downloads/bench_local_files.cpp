// What one local-file request costs the shell at 5,000 download records against 50: finding the
// record that names the asked path, then opening the file at the record's own path. The same
// files are asked for at both sizes: the artwork of 50 records spread over the whole list of
// 5,000, its last record included (the 50 records make the smaller list), and a file beside
// them that no record names, so a search that stops at the first records shows its cost.
// Prints the best of five runs of each, taken in turns, and their ratio.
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
constexpr int kRecords = 5000;
constexpr int kAsked = 50;
constexpr int kRequests = 20000;

// A record as the page makes them: a film in its own folder with three artwork files.
Item record(const fs::path& folder, int n) {
  const fs::path dir = folder / ("Title " + std::to_string(n) + " (2020)");
  const std::string stem = "Title " + std::to_string(n) + " (2020)";
  Json assets = Json::object();
  for (const char* name : {"poster", "art", "logo"}) assets[name] = (dir / ("." + stem + "." + name + ".jpg")).string();
  return Item{"srv-" + std::to_string(n), (dir / (stem + ".mkv")).string(), 1, 1, DownloadStatus::Completed, {},
              Json{{"serverId", "srv"}, {"localAssets", assets}}, 1, 0, std::nullopt};
}

// One request as the local-file scheme makes it: the record's own file when a record names the
// path, else the path checked against the allowed folders. The answer's status.
int request(Downloads& downloads, const fs::path& path, const fs::path& resources) {
  auto written = downloads.written_file(path);
  const fs::path folders[] = {resources};
  shell::LocalFile file = written ? shell::open_written_file(written->path, written->identities) : shell::open_in_folders(path, folders);
  if (file.fd >= 0) ::close(file.fd);
  return file.status;
}

struct Asked {
  fs::path path;
  int status;  // 200 for a record's file, 403 for the file no record names
};

// Microseconds per request, over every asked file in turn.
double per_request(Downloads& downloads, const std::vector<Asked>& asked, const fs::path& resources) {
  auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    const Asked& one = asked[static_cast<std::size_t>(i) % asked.size()];
    if (request(downloads, one.path, resources) != one.status) {
      throw std::runtime_error("unexpected answer for " + one.path.string());
    }
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRequests;
}

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / ("lumaret-bench-local-files-" + std::to_string(::getpid()));
  try {
    const fs::path resources = folder / "resources";
    fs::create_directories(resources);
    std::vector<Item> records, spread;
    std::vector<Asked> asked;
    for (int n = 0; n < kRecords; ++n) records.push_back(record(folder, n));
    for (int k = 0; k < kAsked; ++k) {
      Item& one = records[static_cast<std::size_t>(k * (kRecords - 1) / (kAsked - 1))];
      const fs::path poster = one.meta["localAssets"]["poster"].get<std::string>();
      fs::create_directories(poster.parent_path());
      std::ofstream(poster) << "poster";
      one.own_files = OwnFiles{{poster.string(), *regular_file_at(poster)}};
      asked.push_back({poster, 200});
      spread.push_back(one);
    }
    const fs::path unnamed = fs::path(records.back().file_path).parent_path() / "notes.txt";
    std::ofstream(unnamed) << "the user's notes";
    asked.push_back({unnamed, 403});
    Downloads few, many;
    few.replace_all(spread);
    many.replace_all(records);

    double few_best = 1e9, many_best = 1e9;
    for (int run = 0; run < kRuns; ++run) {  // each size goes first in every other turn
      if (run % 2) many_best = std::min(many_best, per_request(many, asked, resources));
      few_best = std::min(few_best, per_request(few, asked, resources));
      if (run % 2 == 0) many_best = std::min(many_best, per_request(many, asked, resources));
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
