// `cmake --install` of this build folder: the program, its resource files and its version mark
// in lib/lumaret with bin/lumaret pointing there, the desktop entry, the AppStream metadata and
// the icon at every size, each where desktops look; the entry and the metadata pass their
// validators, and the installed program starts through bin/lumaret. Needs the desktop session of
// scripts/with-session.sh for the start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/ready_report.h"
#include "support/shell_command.h"

namespace {

namespace fs = std::filesystem;

using Output = lumaret::testing::CommandOutput;
using lumaret::testing::run_command;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A PNG's width and height from its header.
std::pair<unsigned, unsigned> png_size(const fs::path& path) {
  const std::string data = read_text(path);
  if (data.size() < 24 || data.compare(1, 3, "PNG") != 0) return {0, 0};
  auto word = [&](size_t at) {
    return (unsigned(uint8_t(data[at])) << 24) | (unsigned(uint8_t(data[at + 1])) << 16) |
           (unsigned(uint8_t(data[at + 2])) << 8) | unsigned(uint8_t(data[at + 3]));
  };
  return {word(16), word(20)};
}

class Install : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = fs::path(::testing::TempDir()) / ("install-" + std::to_string(getpid()));
    fs::remove_all(prefix_);
    installed_ = run_command(std::string(CMAKE_PROGRAM) + " --install '" + LUMARET_BINARY_DIR + "' --prefix '" +
                     prefix_.string() + "'");
  }
  static void TearDownTestSuite() { fs::remove_all(prefix_); }

  static inline fs::path prefix_;
  static inline Output installed_;
};

TEST_F(Install, LaysOutTheProgramAndItsDesktopFilesInTheStandardFolders) {
  ASSERT_EQ(installed_.status, 0) << installed_.text;
  const fs::path program = prefix_ / "lib/lumaret/lumaret";
  EXPECT_TRUE(fs::is_regular_file(program));
  EXPECT_EQ(access(program.c_str(), X_OK), 0);
  ASSERT_TRUE(fs::is_symlink(prefix_ / "bin/lumaret"));
  EXPECT_EQ(fs::read_symlink(prefix_ / "bin/lumaret"), "../lib/lumaret/lumaret");
  EXPECT_TRUE(fs::equivalent(prefix_ / "bin/lumaret", program));
  // The mark of a tree that updates itself, with the version the program reports.
  EXPECT_EQ(read_text(prefix_ / "lib/lumaret/.lumaret-version"), std::string(LUMARET_VERSION) + "\n");
  // The resource folder's files, as the build folder has them beside the program.
  for (const auto& shader : fs::directory_iterator(fs::path(LUMARET_SOURCE_DIR) / "resources/shaders")) {
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "lib/lumaret/shaders" / shader.path().filename())) << shader.path();
  }

  const fs::path entry = prefix_ / "share/applications/tv.lumaret.desktop.desktop";
  const std::string text = read_text(entry);
  EXPECT_NE(text.find("\nExec=lumaret\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=tv.lumaret.desktop\n"), std::string::npos) << text;
  const Output entry_check = run_command("desktop-file-validate '" + entry.string() + "'");
  EXPECT_EQ(entry_check.status, 0) << entry_check.text;

  const fs::path metainfo = prefix_ / "share/metainfo/tv.lumaret.desktop.metainfo.xml";
  EXPECT_NE(read_text(metainfo).find("<launchable type=\"desktop-id\">tv.lumaret.desktop.desktop</launchable>"),
            std::string::npos);
  const Output metainfo_check = run_command("appstreamcli validate --no-net '" + metainfo.string() + "'");
  EXPECT_EQ(metainfo_check.status, 0) << metainfo_check.text;

  const fs::path icons = prefix_ / "share/icons/hicolor";
  EXPECT_NE(read_text(icons / "scalable/apps/tv.lumaret.desktop.svg").find("<svg"), std::string::npos);
  for (unsigned size : {16u, 24u, 32u, 48u, 64u, 128u, 256u, 512u}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_EQ(png_size(icons / folder / "apps/tv.lumaret.desktop.png"), std::make_pair(size, size)) << folder;
  }
}

TEST_F(Install, TheInstalledProgramStartsThroughItsLink) {
  ASSERT_EQ(installed_.status, 0) << installed_.text;
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the desktop session of scripts/with-session.sh";
  const fs::path home = prefix_ / "home";
  fs::create_directories(home);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      setenv(var, (home / var).c_str(), 1);
    }
    setenv("LUMARET_REPORT_READY", "1", 1);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    const std::string link = (prefix_ / "bin/lumaret").string();
    execl(link.c_str(), link.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  const std::string said = lumaret::testing::read_until_ready(out[0]);
  // A program that ended early has no /proc entry left to read: its own words say why.
  std::error_code gone;
  const fs::path running = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", gone);
  kill(-pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  // Its web processes leave on their own; the folders go only once they have.
  for (int i = 0; i < 100 && kill(-pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(-pid, SIGKILL);
  EXPECT_TRUE(lumaret::testing::says_ready(said)) << "the installed program never drew its window: " << said;
  ASSERT_FALSE(gone) << "the installed program ended before it was read: " << said;
  EXPECT_EQ(running, fs::canonical(prefix_ / "lib/lumaret/lumaret"));
}

}  // namespace
