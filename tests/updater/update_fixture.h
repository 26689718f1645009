/*
 * Gives the updater tests what they need from outside the process. Command line tools run to their
 * end and hand back their output, a folder can be recorded as a map to compare before and after,
 * and a Python server runs as a child for as long as its object lives. The server's port is known
 * once the constructor returns, so URLs can be built from then on.
 */
#pragma once
// Keys, packages and manifests made with the minisign tool for each test run, an install tree
// to update, and the update server (tools/update-server) serving the releases.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/files.h"

namespace lumaret::testing {

namespace fs = std::filesystem;

// The arguments are borrowed from `argv`, which must hold at least two strings because the failure
// message reads both. A failed tool marks the test as failed but still returns whatever it
// printed.
inline std::string run_tool(const std::vector<std::string>& argv) {
  std::vector<gchar*> args;
  for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = -1;
  GError* error = nullptr;
  bool spawned = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status,
                              &error);
  std::string text = out ? out : "";
  std::string problem = err ? err : (error ? error->message : "");
  g_free(out);
  g_free(err);
  if (error) g_error_free(error);
  EXPECT_TRUE(spawned && g_spawn_check_wait_status(status, nullptr)) << argv[0] << " " << argv[1] << ": " << problem;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Every file under `folder` with its content (links as "-> target").
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = entry.path().lexically_relative(folder).string();
    // Links are tested first because is_regular_file follows them: a link to a file would
    // otherwise be recorded as that file's content.
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[name] = read_file(entry.path());
    } else {
      files[name] = "<folder>";
    }
  }
  return files;
}

inline const std::string kTool = LUMARET_SOURCE_DIR "/tools/update-server/make_release.py";

class UpdateServer {
 public:
  explicit UpdateServer(const fs::path& root) {
    const gchar* argv[] = {"python3", LUMARET_SOURCE_DIR "/tools/update-server/update_server.py", "--root",
                           root.c_str(), nullptr};
    gint out_fd = -1;
    GError* error = nullptr;
    EXPECT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                         nullptr, &pid_, nullptr, &out_fd, nullptr, &error))
        << (error ? error->message : "");
    FILE* out = fdopen(out_fd, "r");
    char line[64] = {};
    // This read blocks until the server prints its line, for example "port 40123"; with no such
    // line port_ stays 0 and the check below fails.
    if (out && fgets(line, sizeof line, out)) std::sscanf(line, "port %d", &port_);
    if (out) fclose(out);
    EXPECT_GT(port_, 0) << "the update server did not start";
  }
  ~UpdateServer() {
    // pid_ stays 0 when the spawn failed, and kill with 0 would signal the test's own process
    // group.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }

 private:
  GPid pid_ = 0;
  int port_ = 0;
};

}  // namespace lumaret::testing
