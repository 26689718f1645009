#include "platform/linux/core_dump.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/core_writer.h"
#include "platform/linux/dump_turn.h"

extern char** environ;

namespace lumaret::platform {
namespace {

// The helper's descriptors: the dump file, the pipe for its answer, and the pipe whose end of
// file tells it that it may attach (only once this process has named it its tracer).
constexpr int kOutFd = 3;
constexpr int kAnswerFd = 4;
constexpr int kGoFd = 5;
// A helper stuck on a thread that does not stop gives up rather than holding the caller.
constexpr unsigned kHelperSeconds = 60;
// The helper's answer: "ok", or this and what is missing, or the failure text.
constexpr std::string_view kIncompleteAnswer = "ok\n";

[[noreturn]] void exec_helper(int out, int answer, int go, char* const* argv) {
  // Move the three descriptors above the target numbers first, so no dup2 clobbers another.
  int a = fcntl(out, F_DUPFD, 10);
  int b = fcntl(answer, F_DUPFD, 10);
  int c = fcntl(go, F_DUPFD, 10);
  if (a < 0 || b < 0 || c < 0 || dup2(a, kOutFd) < 0 || dup2(b, kAnswerFd) < 0 || dup2(c, kGoFd) < 0) _exit(126);
  execve("/proc/self/exe", argv, environ);
  _exit(127);
}

void read_answer(int fd, ErrorText& answer) {
  char buffer[256];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    answer.add(std::string_view(buffer, static_cast<size_t>(n)));
  }
}

}  // namespace

void add_os_error(ErrorText& out, int error_number) {
  const char* message = strerrordesc_np(error_number);  // no locale: safe in a signal handler
  out.add(message ? message : "Unknown error").add(" (os error ").add_dec(static_cast<uint64_t>(error_number)).add(")");
}

DumpOutcome write_core_dump(const char* path, pid_t focus_tid, const CrashSite* crash, ErrorText& error) {
  error.clear();
  int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    add_os_error(error, errno);
    return DumpOutcome::kFailed;
  }
  fchmod(out, 0600);  // a file that was there before keeps no wider rights

  int answer[2];
  int go[2];
  if (pipe2(answer, O_CLOEXEC) != 0) {
    add_os_error(error, errno);
    close(out);
    return DumpOutcome::kFailed;
  }
  if (pipe2(go, O_CLOEXEC) != 0) {
    add_os_error(error, errno);
    close(answer[0]);
    close(answer[1]);
    close(out);
    return DumpOutcome::kFailed;
  }

  FixedText<24> pid_arg, tid_arg, signal_arg, info_arg, context_arg;
  pid_arg.add_dec(static_cast<uint64_t>(getpid()));
  tid_arg.add_dec(static_cast<uint64_t>(focus_tid));
  signal_arg.add_dec(crash ? static_cast<uint64_t>(crash->signal) : 0);
  info_arg.add_hex(crash ? reinterpret_cast<uintptr_t>(crash->info) : 0);
  context_arg.add_hex(crash ? reinterpret_cast<uintptr_t>(crash->context) : 0);
  char* const argv[] = {const_cast<char*>("lumaret-core-helper"), const_cast<char*>(kCoreHelperArgument),
                        const_cast<char*>(pid_arg.c_str()),       const_cast<char*>(tid_arg.c_str()),
                        const_cast<char*>(signal_arg.c_str()),    const_cast<char*>(info_arg.c_str()),
                        const_cast<char*>(context_arg.c_str()),   nullptr};

  // A bare clone: fork() would run the program's fork handlers, which may take locks that the
  // crashed thread holds. The child only moves descriptors and executes.
  long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (child == 0) exec_helper(out, answer[1], go[0], argv);
  const int spawn_errno = errno;
  close(out);
  close(answer[1]);
  close(go[0]);
  if (child < 0) {
    close(answer[0]);
    close(go[1]);
    add_os_error(error, spawn_errno);
    return DumpOutcome::kFailed;
  }
  // Where Yama restricts ptrace to ancestors, the helper (a child) needs this permission. The
  // process names one tracer at a time: the dump turn keeps writers from overlapping.
  prctl(PR_SET_PTRACER, child, 0, 0, 0);
  close(go[1]);

  ErrorText answer_text;
  read_answer(answer[0], answer_text);
  close(answer[0]);
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(static_cast<pid_t>(child), &status, 0);
  } while (waited < 0 && errno == EINTR);
  // A crash that waited its longest for this dump has taken the turn over and named its own
  // helper: that permission stays.
  if (holds_dump_turn()) prctl(PR_SET_PTRACER, 0, 0, 0, 0);

  if (answer_text.view() == "ok") return DumpOutcome::kWritten;
  if (answer_text.view().starts_with(kIncompleteAnswer)) {
    error.add(answer_text.view().substr(kIncompleteAnswer.size()));
    return DumpOutcome::kIncomplete;
  }
  if (answer_text.size() > 0) {
    error.add(answer_text.view());
  } else if (waited > 0 && WIFSIGNALED(status)) {
    error.add("the dump helper was ended by signal ").add_dec(static_cast<uint64_t>(WTERMSIG(status)));
  } else if (waited > 0 && WIFEXITED(status)) {
    error.add("the dump helper ended with status ").add_dec(static_cast<uint64_t>(WEXITSTATUS(status)));
  } else {
    error.add("the dump helper gave no answer");
  }
  return DumpOutcome::kFailed;
}

std::optional<int> run_core_helper_if_asked(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], kCoreHelperArgument) != 0) return std::nullopt;
  if (argc != 7) return 2;
  close_range(kGoFd + 1, ~0U, 0);  // whatever the process held without close-on-exec
  alarm(kHelperSeconds);
  signal(SIGXFSZ, SIG_IGN);  // a file-size limit makes a failed write, reported like any other

  CoreRequest request;
  request.pid = static_cast<pid_t>(std::strtol(argv[2], nullptr, 10));
  request.focus_tid = static_cast<pid_t>(std::strtol(argv[3], nullptr, 10));
  request.signal = static_cast<int>(std::strtol(argv[4], nullptr, 10));
  request.siginfo_address = std::strtoull(argv[5], nullptr, 16);
  request.context_address = std::strtoull(argv[6], nullptr, 16);

  char byte;
  while (read(kGoFd, &byte, 1) < 0 && errno == EINTR) {
  }
  const CoreOutcome outcome = write_core(request, kOutFd);
  const std::string answer = !outcome.failure.empty() ? outcome.failure
                             : outcome.missing.empty() ? std::string("ok")
                                                       : std::string(kIncompleteAnswer) + outcome.missing;
  ssize_t ignored = write(kAnswerFd, answer.data(), answer.size());
  (void)ignored;
  return outcome.failure.empty() ? 0 : 1;
}

}  // namespace lumaret::platform
