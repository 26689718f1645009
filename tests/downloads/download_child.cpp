// A download manager in a process of its own, for the restart tests to kill: loads
// "downloads.json" under <root>/data, then starts the download or resumes it, and exits 0 once
// it completes (1, saying why, when it fails or cannot go on). With "size-and-time" after the
// address it plays a file system that keeps neither birth time nor generation.
#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <thread>

#include "downloads/download_commands.h"
#include "downloads/downloads.h"
#include "downloads/file_identity.h"
#include "downloads/record_file.h"
#include "support/fake_shell_app.h"

using namespace lumaret;
using namespace lumaret::downloads;

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "size-and-time")) {
    std::fprintf(stderr, "usage: download_child <root> <download folder> <id> <url> [size-and-time]\n");
    return 2;
  }
  const std::string id = argv[3], url = argv[4];
  if (argc == 6) {
    filter_file_facts([](FileFacts& facts) {
      facts.born.reset();
      facts.generation.reset();
    });
  }
  testing::FakeShellApp app(argv[1]);
  Downloads& downloads = app.states().manage<Downloads>();
  load_downloads(app);
  download_set_dir(app, argv[2]);
  Outcome begun = downloads.find(id) ? download_resume(app, id, url)
                                     : download_start(app, StartRequest{id, url, "Show", "ep.mkv", nullptr, Json::object()});
  if (!begun.is_ok()) {
    std::fprintf(stderr, "the download did not begin: %s\n", begun.error().c_str());
    std::_Exit(1);
  }
  for (;;) {
    app.drain_ui();
    auto item = downloads.find(id);
    if (item && item->status == DownloadStatus::Completed) break;
    // Paused with a reason: a check of its files stopped it, and nothing would go on.
    const bool stuck = item && item->status == DownloadStatus::Paused && item->error && *item->error != "interrupted";
    if (item && (item->status == DownloadStatus::Failed || stuck)) {
      std::fprintf(stderr, "download %s: %s\n", std::string(status_name(item->status)).c_str(), item->error.value_or("").c_str());
      std::_Exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The worker saves after it records the outcome: wait until the file says so.
  for (int i = 0; i < 2000; ++i) {
    std::ifstream in(*downloads_path(app), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto saved = read_records(text);
    if (saved && !saved->empty() && saved->front().status == DownloadStatus::Completed) std::_Exit(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::fprintf(stderr, "the completed record was never saved\n");
  std::_Exit(1);
}
