#pragma once
// Running diag_child and reading what it left: its exit, its standard error, the log entries
// and the dumps in its folder, and what gdb makes of a dump.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace lumaret::testing {

struct ChildRun {
  int status = 0;
  std::string standard_error;

  bool killed_by(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
  bool exited_ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `program args…` with standard output and error in a file and `env` ("NAME=value")
// added to the environment; waits for it.
inline ChildRun run_program(const std::vector<std::string>& args, const std::filesystem::path& output,
                            const std::vector<std::string>& env = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  ChildRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    run.status = -1;
  } else {
    waitpid(pid, &run.status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.standard_error = read_text(output);
  return run;
}

inline ChildRun run_child(const std::vector<std::string>& args, const std::filesystem::path& output,
                          const std::vector<std::string>& env = {}) {
  std::vector<std::string> all{DIAG_CHILD};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(all, output, env);
}

// The entries of diagnostics.log: each starts with its time stamp; a panic's runs on.
inline std::vector<std::string> log_entries(const std::filesystem::path& dir) {
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC  )");
  std::vector<std::string> entries;
  std::istringstream in(read_text(dir / "diagnostics.log"));
  std::string line;
  while (std::getline(in, line)) {
    if (std::regex_search(line, stamp) || entries.empty()) {
      entries.push_back(line);
    } else {
      entries.back() += "\n" + line;
    }
  }
  return entries;
}

inline std::vector<std::filesystem::path> dumps(const std::filesystem::path& dir, const std::string& kind) {
  std::vector<std::filesystem::path> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with("lumaret-" + kind + "-")) out.push_back(e.path());
  }
  return out;
}

inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat st{};
  stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// gdb's batch output for the core with the given commands.
inline std::string gdb(const std::filesystem::path& core, const std::vector<std::string>& commands,
                       const std::filesystem::path& output) {
  std::vector<std::string> args{"/usr/bin/gdb", "-batch", "-nx"};
  for (const auto& c : commands) {
    args.push_back("-ex");
    args.push_back(c);
  }
  args.push_back(DIAG_CHILD);
  args.push_back(core.string());
  return run_program(args, output).standard_error;
}

// How many threads gdb's "info threads" lists.
inline size_t thread_count(const std::string& info_threads) {
  static const std::regex row(R"((^|\n)[* ] +\d+ +(Thread 0x[0-9a-f]+ \()?LWP \d+)");
  return static_cast<size_t>(
      std::distance(std::sregex_iterator(info_threads.begin(), info_threads.end(), row), std::sregex_iterator()));
}

// The numbers after `label` ("threads:") on its line of a child's standard error.
inline std::vector<long> reported_numbers(const std::string& standard_error, const std::string& label) {
  std::vector<long> out;
  const size_t at = standard_error.find(label);
  if (at == std::string::npos) return out;
  std::istringstream line(standard_error.substr(at + label.size(), standard_error.find('\n', at) - at - label.size()));
  for (long n; line >> n;) out.push_back(n);
  return out;
}

// Whether gdb's "info threads" lists the thread.
inline bool lists_thread(const std::string& info_threads, long tid) {
  return std::regex_search(info_threads, std::regex("LWP " + std::to_string(tid) + "\\b"));
}

}  // namespace lumaret::testing
