/*
 * Checks the process plugin's restart from outside, because a successful restart replaces the
 * process that asks for it. A probe program is spawned, restarts itself once and leaves its story
 * in a log, which is compared line by line. The second test stays in this process and checks that
 * "exit" is not taken as a command.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "plugins/plugin_calls.h"
#include "plugins/test_desktop.h"
#include "shell/plugins/plugins.h"
#include "support/fake_shell_app.h"

namespace lumaret::testing {
namespace {

namespace fs = std::filesystem;

TEST(ProcessPlugin, RestartRunsTheExitHandlersThenReplacesTheProcessWithTheSameArguments) {
  fs::path root = kTestDesktop.test_folder();
  std::string log = (root / "log").string();
  std::string app_root = (root / "app").string();
  const gchar* argv[] = {RESTART_PROBE, log.c_str(), app_root.c_str(), "two words", "", nullptr};
  gint status = -1;
  GError* error = nullptr;
  // Re-executing keeps the process id, so this one wait covers the probe's run before the restart
  // and the one after it.
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                           nullptr, &status, &error))
      << error->message;
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "exit status " << status;

  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Two starts, the exit handlers and the descriptor report; an answer to the restart call would
  // add a line.
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  std::string args = "[" + log + "][" + app_root + "][two words][]";
  EXPECT_TRUE(lines[0].starts_with("start pid=")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" args=" + args)) << lines[0];
  EXPECT_EQ(lines[1], "exit handlers");
  EXPECT_EQ(lines[2], lines[0]) << "a new process, or other arguments, instead of the same process re-executed";
  EXPECT_EQ(lines[3], "descriptor closed");
}

TEST(ProcessPlugin, OnlyRestartIsACommand) {
  auto app = std::make_shared<FakeShellApp>(kTestDesktop.test_folder());
  bool exit_handlers_ran = false;
  app->on_exit_handlers = [&] { exit_handlers_ran = true; };
  auto plugin = shell::make_process_plugin();
  // invoke is called directly, since call_plugin expects the command to be known.
  shell::PluginCall exit_call{"exit", {{"code", 0}}, app, "main", nullptr, Reply()};
  EXPECT_FALSE(plugin->invoke(exit_call));
  EXPECT_FALSE(exit_handlers_ran);
}

}  // namespace
}  // namespace lumaret::testing
