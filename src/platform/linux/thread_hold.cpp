#include "platform/linux/thread_hold.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace lumaret::platform {
namespace {

// A real-time signal that neither glibc, GLib nor WebKit uses.
int hold_signal() { return SIGRTMIN + 4; }

constexpr long kStepNs = 1000 * 1000;
constexpr int kHoldWaitSteps = 1000;       // one second for the thread to stop
constexpr int kReleaseWaitSteps = 120000;  // two minutes at most held, whatever happens

std::atomic<const ucontext_t*> g_context{nullptr};
std::atomic<bool> g_held{false};
std::atomic<bool> g_release{false};

void pause_step() {
  const timespec step{0, kStepNs};
  nanosleep(&step, nullptr);
}

void on_hold(int, siginfo_t*, void* context) {
  const int saved_errno = errno;
  g_context.store(static_cast<const ucontext_t*>(context));
  g_held.store(true);
  for (int i = 0; i < kReleaseWaitSteps && !g_release.load(); ++i) pause_step();
  g_held.store(false);
  errno = saved_errno;
}

}  // namespace

void install_thread_hold() {
  struct sigaction action{};
  action.sa_sigaction = on_hold;
  action.sa_flags = SA_SIGINFO | SA_RESTART;  // an interrupted system call goes on afterwards
  sigemptyset(&action.sa_mask);
  sigaction(hold_signal(), &action, nullptr);
}

const ucontext_t* hold_thread(pid_t tid) {
  g_release.store(false);
  g_context.store(nullptr);
  if (tid <= 0 || syscall(SYS_tgkill, getpid(), tid, hold_signal()) != 0) return nullptr;
  for (int i = 0; i < kHoldWaitSteps && !g_held.load(); ++i) pause_step();
  return g_held.load() ? g_context.load() : nullptr;
}

void release_held_thread() {
  g_release.store(true);
  // Wait until it has left the handler, so the next hold starts clean.
  for (int i = 0; i < kHoldWaitSteps && g_held.load(); ++i) pause_step();
}

}  // namespace lumaret::platform
