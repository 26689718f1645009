#pragma once
// The desktop these tests run in, set up before anything of GLib runs (GLib reads the XDG
// folders and the bus address once): every link and folder the tests open goes to a stub
// handler that writes what it was given to a log, never to a real browser or file manager;
// settings stay in memory, so no settings service is started that would outlive the test; and
// the session bus is the process's own, so a file manager one test puts there is never seen by
// another running beside it.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/private_services.h"

namespace lumaret::testing {

class TestDesktop {
 public:
  TestDesktop() {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumaret-desktop-XXXXXX";
    root_ = ::mkdtemp(pattern.data());
    fs::create_directories(root_ / "data" / "applications");
    fs::create_directories(root_ / "config");
    fs::path handler = root_ / "handler";
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log().string() << "'\n";
    ::chmod(handler.c_str(), 0755);
    const char* types[] = {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                           "x-scheme-handler/tel", "inode/directory"};
    std::ofstream desktop(root_ / "data" / "applications" / "lumaret-test-handler.desktop");
    desktop << "[Desktop Entry]\nType=Application\nName=Test handler\nNoDisplay=true\nExec=" << handler.string()
            << " %u\nMimeType=";
    std::ofstream defaults(root_ / "config" / "mimeapps.list");
    defaults << "[Default Applications]\n";
    for (const char* type : types) {
      desktop << type << ";";
      defaults << type << "=lumaret-test-handler.desktop\n";
    }
    desktop << "\n";
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    if (!use_private_session_bus()) std::exit(1);
  }
  ~TestDesktop() { std::filesystem::remove_all(root_); }
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

  std::filesystem::path root() const { return root_; }
  // An empty folder of this process for the running test.
  std::filesystem::path test_folder() const {
    auto path = root_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
  }
  std::filesystem::path log() const { return root_ / "opened.log"; }
  // What the stub handler was given, in order.
  std::vector<std::string> opened() const {
    std::ifstream in(log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path root_;
};

inline const TestDesktop kTestDesktop;

}  // namespace lumaret::testing
