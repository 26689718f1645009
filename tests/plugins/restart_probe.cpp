// Started by the process plugin's test: logs each start, and restarts itself once through the
// plugin. A descriptor left open across the restart is reported.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "shell/plugins/plugins.h"
#include "support/fake_shell_app.h"

using namespace lumaret;

int main(int argc, char** argv) {
  std::string log_path = argv[1];
  // Opens and closes the log for each line, so the text is in the file before the process is
  // replaced; a buffer still in memory would be lost.
  auto log = [&](const std::string& line) { std::ofstream(log_path, std::ios::app) << line << "\n"; };
  bool restarted = false;
  {
    // The log tells the two runs apart, so it must be read before this run adds its own "start"
    // line, and must hold none at the first run.
    std::ifstream earlier(log_path);
    restarted = std::string((std::istreambuf_iterator<char>(earlier)), {}).find("start") != std::string::npos;
  }

  std::string line = "start pid=" + std::to_string(::getpid()) + " args=";
  for (int i = 1; i < argc; ++i) line += "[" + std::string(argv[i]) + "]";
  log(line);

  if (restarted) {
    int leaked = std::stoi(std::string(std::getenv("PROBE_FD") ? std::getenv("PROBE_FD") : "-1"));
    // F_GETFD fails on a descriptor that is not open.
    log(::fcntl(leaked, F_GETFD) == -1 ? "descriptor closed" : "descriptor inherited");
    return 0;
  }
  int fd = ::open(log_path.c_str(), O_RDONLY);  // deliberately without O_CLOEXEC
  ::setenv("PROBE_FD", std::to_string(fd).c_str(), 1);

  auto app = std::make_shared<testing::FakeShellApp>(std::string(argv[2]));
  app->mutable_folders().resource = Folders::resolve().resource;
  app->on_exit_handlers = [&] { log("exit handlers"); };
  auto plugin = shell::make_process_plugin();
  shell::PluginCall call{"restart", Json::object(), app, "main", nullptr,
                         Reply([&](bool ok, Json v) { log("answered " + v.dump()); })};
  plugin->invoke(call);
  // Reached only when invoke returns instead of replacing the process; the nonzero status then
  // fails the test that spawned the probe.
  return 3;
}
