// A download manager in a process of its own, for the restart test to kill: loads
// "downloads.json" under <root>/data, then starts the download or resumes it, and exits 0 once
// it completes (1 when it fails).
#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <thread>

#include "downloads/download_commands.h"
#include "downloads/downloads.h"
#include "downloads/record_file.h"
#include "support/fake_shell_app.h"

using namespace lumaret;
using namespace lumaret::downloads;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: download_child <root> <download folder> <id> <url>\n");
    return 2;
  }
  const std::string id = argv[3], url = argv[4];
  testing::FakeShellApp app(argv[1]);
  Downloads& downloads = app.states().manage<Downloads>();
  load_downloads(app);
  download_set_dir(app, argv[2]);
  if (downloads.find(id)) {
    download_resume(app, id, url);
  } else {
    download_start(app, StartRequest{id, url, "Show", "ep.mkv", nullptr, Json::object()});
  }
  for (;;) {
    app.drain_ui();
    auto item = downloads.find(id);
    if (item && item->status == DownloadStatus::Completed) break;
    if (item && item->status == DownloadStatus::Failed) {
      std::fprintf(stderr, "download failed: %s\n", item->error.value_or("").c_str());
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
