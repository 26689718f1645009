#include "platform/linux/crash_signals.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/linux/dump_turn.h"
#include "platform/linux/signal_stack.h"

#if !defined(__x86_64__)
#error "The crash description reads the x86-64 register layout only."
#endif

namespace lumaret::platform {
namespace {

// Every signal whose default action ends the process with a core: a fault, a failed check
// (abort()), a breakpoint left in release code (WebKit's assertions, GLib's fatal errors end
// this way), a system call a seccomp filter refuses, a limit of CPU time or file size, and a
// quit asked from the terminal.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGQUIT};
// A fault this close to the stack pointer is the stack running into its guard.
constexpr uint64_t kStackOverflowReach = 64 * 1024;

// The thread recording the first crash (0 until there is one), and whether it has finished.
std::atomic<pid_t> g_recording_tid{0};
std::atomic<bool> g_recorded{false};
// Longer than the recording may take: the wait for a hang dump under way (dump_turn.h) and then
// the crash's own helper (core_dump.cpp).
constexpr int kRecordingWaitMs = kCrashTurnWaitMs + 75 * 1000;
std::atomic<CrashRecorder> g_recorder{nullptr};
// The handler each signal had before ours. A replaced record is never freed: a handler on
// another thread may still be reading it.
std::atomic<const struct sigaction*> g_previous[NSIG];

void hand_on(int signal, siginfo_t* info, void* context) {
  const struct sigaction* previous = g_previous[signal].load();
  if (previous && (previous->sa_flags & SA_SIGINFO)) {
    previous->sa_sigaction(signal, info, context);
    return;
  }
  if (previous && previous->sa_handler != SIG_DFL && previous->sa_handler != SIG_IGN) {
    previous->sa_handler(signal);
    return;
  }
  // kill(), raise() and abort() send the signal; an ignored one stays ignored.
  const bool sent = info->si_code <= 0;
  if (previous && previous->sa_handler == SIG_IGN && sent) return;
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal, &default_action, nullptr);
  // A fault happens again on return, now with the default action. A breakpoint, a refused
  // system call and a limit stop past their instruction, so they, like a sent signal, are sent
  // again: blocked while this handler runs, it arrives, with the default action, on return.
  const bool faults_again =
      !sent && (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE);
  if (!faults_again) syscall(SYS_tgkill, getpid(), gettid(), signal);
}

// A later crash on another thread would kill the process while the first one's dump is being
// written: it waits for the recording to end, then goes on. A crash inside the recording
// itself goes on at once.
void wait_for_recording(pid_t self) {
  const timespec step{0, 10 * 1000 * 1000};
  for (int waited = 0; waited < kRecordingWaitMs && !g_recorded.load(); waited += 10) {
    if (g_recording_tid.load() == self) return;
    nanosleep(&step, nullptr);
  }
}

void on_crash(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const pid_t self = gettid();
  pid_t none = 0;
  if (g_recording_tid.compare_exchange_strong(none, self)) {
    if (CrashRecorder recorder = g_recorder.load()) recorder(signal, info, static_cast<ucontext_t*>(context));
    g_recorded.store(true);
  } else {
    wait_for_recording(self);
  }
  hand_on(signal, info, context);
  errno = saved_errno;
}

// Reads /proc/self/maps line by line with plain system calls: dladdr() would take the
// loader's lock, which the crashed thread may hold.
class MapsReader {
 public:
  MapsReader() : fd_(open("/proc/self/maps", O_RDONLY | O_CLOEXEC)) {}
  ~MapsReader() {
    if (fd_ >= 0) close(fd_);
  }
  bool next(FixedText<4200>& line) {
    line.clear();
    for (;;) {
      if (pos_ == len_) {
        if (fd_ < 0) return false;
        ssize_t n = read(fd_, buf_, sizeof buf_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return line.size() > 0;
        len_ = static_cast<size_t>(n);
        pos_ = 0;
      }
      char c = buf_[pos_++];
      if (c == '\n') return true;
      line.add_char(c);
    }
  }

 private:
  int fd_;
  char buf_[4096];
  size_t len_ = 0;
  size_t pos_ = 0;
};

uint64_t parse_hex(std::string_view& s) {
  uint64_t v = 0;
  while (!s.empty()) {
    char c = s.front();
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    v = v * 16 + static_cast<uint64_t>(digit);
    s.remove_prefix(1);
  }
  return v;
}

void skip_field(std::string_view& s) {
  while (!s.empty() && s.front() != ' ') s.remove_prefix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
}

struct MapLine {
  uint64_t start, end, offset;
  std::string_view path;
};

MapLine parse_map_line(std::string_view s) {
  MapLine m{};
  m.start = parse_hex(s);
  s.remove_prefix(s.empty() ? 0 : 1);
  m.end = parse_hex(s);
  skip_field(s);  // to perms
  skip_field(s);  // to offset
  m.offset = parse_hex(s);
  skip_field(s);  // to device
  skip_field(s);  // to inode
  skip_field(s);  // to path
  m.path = s;
  return m;
}

bool is_module(std::string_view path) { return (!path.empty() && path.front() == '/') || path == "[vdso]"; }

// The module holding `address`: its file name and the offset from its load address.
bool find_module(uint64_t address, FixedText<256>& name, uint64_t& offset) {
  MapsReader maps;
  FixedText<4200> line;
  FixedText<4200> base_path;  // the module whose first mapping came last
  uint64_t base = 0;
  while (maps.next(line)) {
    MapLine m = parse_map_line(line.view());
    if (m.offset == 0 && is_module(m.path)) {
      base = m.start;
      base_path.clear();
      base_path.add(m.path);
    }
    if (address < m.start || address >= m.end) continue;
    if (!is_module(m.path)) return false;
    const uint64_t load = m.path == base_path.view() ? base : m.start - m.offset;
    std::string_view file = m.path;
    if (size_t slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    name.add(file);
    offset = address - load;
    return true;
  }
  return false;
}

const char* crash_name(int signal, const siginfo_t* info, const ucontext_t* context) {
  switch (signal) {
    case SIGSEGV: {
      const auto fault = reinterpret_cast<uint64_t>(info->si_addr);
      const auto sp = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RSP]);
      const bool near_sp = fault + kStackOverflowReach >= sp && fault <= sp + kStackOverflowReach;
      return near_sp ? "stack overflow" : "access violation";
    }
    case SIGILL:
      return "illegal instruction";
    case SIGFPE:
      return info->si_code == FPE_INTDIV ? "integer division by zero" : "exception";
    case SIGABRT:
      // abort(): what a failed check, std::terminate or a fortify or stack-protector check does.
      return "fail-fast (security check)";
    default:
      return "exception";
  }
}

}  // namespace

void describe_crash(int signal, const siginfo_t* info, const ucontext_t* context, FixedText<512>& out) {
  const auto pc = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RIP]);
  out.add(crash_name(signal, info, context)).add(" at ");
  FixedText<256> module;
  uint64_t offset = 0;
  if (find_module(pc, module, offset)) {
    out.add(module.view()).add("+0x").add_hex(offset);
  } else {
    out.add("0x").add_hex(pc);
  }
  out.add(" (0x").add_hex(static_cast<uint64_t>(signal), 8).add(")");
}

void install_crash_handlers(CrashRecorder recorder) {
  g_recorder.store(recorder);
  ensure_signal_stack();
  for (int signal : kSignals) {
    struct sigaction ours{};
    ours.sa_sigaction = on_crash;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    struct sigaction old{};
    if (sigaction(signal, &ours, &old) != 0) continue;
    const bool was_ours = (old.sa_flags & SA_SIGINFO) && old.sa_sigaction == on_crash;
    const bool was_default = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
    if (!was_ours && !was_default) g_previous[signal].exchange(new struct sigaction(old));
  }
}

}  // namespace lumaret::platform
