#pragma once
// A download manager on a fake application handle, with a download folder set, a thread that
// delivers the events the workers post to the UI thread, and every job stopped at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "downloads/download_commands.h"
#include "downloads/downloads.h"
#include "downloads/file_names.h"
#include "downloads/jobs.h"
#include "support/fake_shell_app.h"
#include "support/files.h"

namespace lumaret::downloads {

namespace fs = std::filesystem;

// A folder of one test in this process (the same tests may run in other processes at once),
// empty at the start and removed at the end.
struct TestRoot {
  explicit TestRoot(const std::string& name)
      : path(fs::path(::testing::TempDir()) / ("lumaret-downloads-" + std::to_string(::getpid())) / name) {
    fs::remove_all(path);
  }
  ~TestRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
    fs::remove(path.parent_path(), ec);  // the process's folder, once empty
  }
  fs::path path;
};

using testing::read_file;
using testing::write_file;

// Bytes that no simple mistake (a shifted offset, a repeated piece) can reproduce.
inline std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t v = random();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = static_cast<char>(v >> (8 * k));
  }
  return bytes;
}

// The record as this version saves it: the files now at its media, partial and artwork paths
// are the ones it wrote.
inline Item with_own_files(Item item) {
  std::vector<std::string> paths = artwork_paths_of(item);
  paths.push_back(item.file_path);
  paths.push_back(partial_path(item.file_path).string());
  item.own_files.emplace();
  for (const std::string& path : paths) {
    if (auto identity = regular_file_at(path)) item.own_files->emplace(path, *identity);
  }
  return item;
}

class DownloadsTest : public ::testing::Test {
 protected:
  explicit DownloadsTest(DownloadsOptions options = {}) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    test_root = std::make_unique<TestRoot>(std::string(info->test_suite_name()) + "." + info->name());
    root = test_root->path;
    app = std::make_shared<testing::FakeShellApp>(root);
    downloads = &app->states().manage<Downloads>(options);
    folder = root / "Videos" / "Lumaret";
    EXPECT_TRUE(download_set_dir(*app, folder.string()).is_ok());
    drainer = std::thread([this] {
      while (!stop_draining) {
        app->drain_ui();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }

  ~DownloadsTest() override {
    for (const auto& id : end_every_job()) ADD_FAILURE() << id << " did not end within 30 s";
    stop_draining = true;
    drainer.join();
    app->drain_ui();
  }

  // Stops every job and waits up to 30 s for each; the ids of those that did not end.
  std::vector<std::string> end_every_job() {
    std::vector<std::string> ids, left;
    {
      std::lock_guard lock(downloads->jobs_mutex);
      for (const auto& entry : downloads->jobs) ids.push_back(entry.first);
    }
    for (const auto& id : ids) {
      auto done = cancel_job(*app, id);
      if (done && !done->wait_until_closed(std::chrono::seconds(30))) left.push_back(id);
    }
    return left;
  }

  // Starts a download as the command does; the answer's record.
  Json start(const std::string& id, const std::string& url, const std::string& sub = "Show", const std::string& file = "a.mkv",
             Json meta = nullptr, Json assets = Json::object()) {
    Outcome started = download_start(*app, StartRequest{id, url, sub, file, std::move(meta), std::move(assets)});
    EXPECT_TRUE(started.is_ok()) << (started.is_ok() ? "" : started.error());
    return started.is_ok() ? started.value() : Json();
  }

  // Waits until the record satisfies `done` (up to 60 s) and gives it.
  Item wait_for(const std::string& id, const std::function<bool(const Item&)>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      auto item = downloads->find(id);
      if (item && done(*item)) return *item;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "record " << id << " did not get there; it is " << (item ? item_json(*item).dump() : "gone");
        return item.value_or(Item{});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  Item wait_for_status(const std::string& id, DownloadStatus status) {
    return wait_for(id, [status](const Item& i) { return i.status == status; });
  }

  // Waits until the page has been told of the record at `status` by one of the events after the
  // first `after` of the run: the event leaves through the UI thread, after the record itself
  // changed.
  void wait_until_shown(const std::string& id, DownloadStatus status, size_t after = 0) {
    const bool shown = app->wait_for_event(
        [&](const testing::Event& e) {
          return e.name == "download" && e.payload.at("id") == id && e.payload.at("status") == status_name(status);
        },
        30, after);
    EXPECT_TRUE(shown) << "the page was never told that " << id << " is " << status_name(status);
  }

  // The "download" events about a record, in the order the page got them.
  std::vector<Item> events_of(const std::string& id) {
    std::vector<Item> out;
    for (const auto& e : app->events()) {
      if (e.name != "download" || e.payload.at("id") != id) continue;
      const Json& p = e.payload;
      Item item{p.at("id"), p.at("filePath"), p.at("total"), p.at("received"),
                *parse_download_status(p.at("status").get<std::string>()),
                p.at("error").is_null() ? std::nullopt : std::optional<std::string>(p.at("error")),
                p.at("meta"), p.at("createdAt"), p.at("speed"), std::nullopt};
      out.push_back(item);
    }
    return out;
  }

  fs::path records_path() const { return root / "data" / "downloads.json"; }

  std::unique_ptr<TestRoot> test_root;  // removed after the application below
  fs::path root, folder;
  std::shared_ptr<testing::FakeShellApp> app;
  Downloads* downloads = nullptr;

 private:
  std::atomic<bool> stop_draining{false};
  std::thread drainer;
};

}  // namespace lumaret::downloads
