// The child process of the diagnostics tests: turns diagnostics on in a folder, then crashes,
// panics or freezes its "UI thread" the way the test asks. Run as
//   diag_child <mode> <log folder> [argument]
// It is also its own dump helper, like the real program.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstddef>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <glib.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

#include <mutex>
#include <vector>

#include "app/dispatcher.h"
#include "diagnostics/crash_filter.h"
#include "diagnostics/diagnostics.h"
#include "diagnostics/diagnostics_log.h"
#include "diagnostics/panic.h"
#include "platform/linux/core_dump.h"
#include "shell/plugins/plugin_args.h"
#include "shell/shell.h"
#include "support/fake_shell_app.h"

namespace {

using lumaret::diagnostics::panic;
using Clock = std::chrono::steady_clock;

// Marker texts the dump tests look for. Each is written byte by byte from a shifted copy, so
// neither the program's read-only data nor a temporary on some stack ever holds it.
void unshift_into(char* out, const char* shifted) {
  size_t i = 0;
  for (; shifted[i]; ++i) out[i] = static_cast<char>(shifted[i] + 1);
  out[i] = '\0';
}
char g_data_marker[32] = "-";  // .data
char g_bss_marker[32];         // .bss
char* g_heap_marker = nullptr;

void place_markers(char* on_stack) {
  unshift_into(g_data_marker, "C@S@L@QJDQ,0/1");  // DATAMARKER-102
  unshift_into(g_bss_marker, "ARRL@QJDQ,0/2");    // BSSMARKER-103
  unshift_into(on_stack, "RS@BJL@QJDQ,0/3");      // STACKMARKER-104
  g_heap_marker = new char[64];
  unshift_into(g_heap_marker, "GD@OL@QJDQ,0/4");  // HEAPMARKER-105
}

std::shared_ptr<lumaret::testing::FakeShellApp> start(const std::filesystem::path& dir) {
  auto app = std::make_shared<lumaret::testing::FakeShellApp>(dir.parent_path() / (dir.filename().string() + "-app"));
  lumaret::diagnostics::start_diagnostics(app, dir);
  return app;
}

volatile int g_zero = 0;
int* volatile g_null = nullptr;

__attribute__((noinline)) void crash_null_write() { *g_null = 42; }
__attribute__((noinline)) int crash_divide() { return 7 / g_zero; }
__attribute__((noinline)) void crash_trap() { __builtin_trap(); }
__attribute__((noinline)) void crash_abort() { std::abort(); }
// A breakpoint instruction, as release assertions leave them; execution would go on past it.
__attribute__((noinline)) void crash_breakpoint() { asm volatile("int3\n\tnop" ::: "memory"); }

// A system call no kernel has, refused by a seccomp filter that traps it: a bad system call.
// The filter, which the dump helper inherits, lets every other call through.
constexpr long kRefusedSystemCall = 4000;
__attribute__((noinline)) void crash_refused_system_call() {
  long number = kRefusedSystemCall;
  asm volatile("syscall" : "+a"(number) : : "rcx", "r11", "memory");
}
void refuse_one_system_call() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kRefusedSystemCall, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("diag_child: seccomp");
    std::exit(4);
  }
}
__attribute__((noinline)) int crash_recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: keeps the compiler from calling the recursion endless
  return crash_recurse(depth + 1) + frame[0];
}
// Touching a mapped page past the end of its file.
__attribute__((noinline)) void crash_bus(const std::filesystem::path& dir) {
  std::string file = (dir.parent_path() / "bus-file").string();
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  auto* p = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  p[0] = 1;
}

void crash_in_thread(void (*crash)()) {
  std::thread t([crash] {
    pthread_setname_np(pthread_self(), "worker");
    crash();
  });
  t.join();
}

// Two threads fault at the same moment: one dump, one line.
void crash_two_threads() {
  std::atomic<int> ready{0};
  auto body = [&] {
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    crash_null_write();
  };
  std::thread a(body), b(body);
  a.join();
  b.join();
}

void previous_handler(int) {
  static const char text[] = "previous handler ran\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
  signal(SIGSEGV, SIG_DFL);
}

__attribute__((noinline)) void panic_on_main() { panic("main broke"); }
__attribute__((noinline)) void panic_with_token() { panic("GET http://pms:32400/a?X-Plex-Token=SECRET1 failed"); }

void catch_panic(const std::function<void()>& work) {
  try {
    work();
  } catch (const lumaret::diagnostics::Panic&) {
  }
}

void panics(lumaret::testing::FakeShellApp& app) {
  catch_panic(panic_on_main);
  catch_panic(panic_with_token);
  std::thread named([] {
    pthread_setname_np(pthread_self(), "mpv-events");
    catch_panic([] { panic("event thread broke"); });
  });
  named.join();
  std::thread unnamed([] { catch_panic([] { panic("helper broke"); }); });
  unnamed.join();
  std::atomic<bool> done{false};
  app.spawn([&] {
    done = true;
    throw std::runtime_error("task broke");
  });
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// Where the escaping exceptions below are thrown: their entries' backtraces must start here.
__attribute__((noinline)) void throw_in_command_body() { throw std::runtime_error("command body broke"); }
__attribute__((noinline)) void throw_in_ui_work() {
  throw std::runtime_error("ui work broke at http://pms/x?X-Plex-Token=SECRET3");
}

// Exceptions that escape command bodies (on the UI thread and in a task; no Downloads is
// managed, so its lookup throws) and work posted to the shell's UI thread. Each call's answers
// go to standard error.
void escaped(const std::shared_ptr<lumaret::testing::FakeShellApp>& app) {
  std::mutex mutex;
  std::vector<std::string> answers;
  auto answer = [&](std::string name) {
    return lumaret::Reply([&, name](bool ok, lumaret::OrderedJson v) {
      std::lock_guard lock(mutex);
      answers.push_back(name + (ok ? " resolved " : " rejected ") + v.dump());
    });
  };
  auto call = [&](const char* name, lumaret::Json args) {
    lumaret::CommandCall c{name, std::move(args), app, "main", answer(name)};
    lumaret::invoke_handler(c);
  };
  call("download_list", lumaret::Json::object());
  call("download_remove", {{"id", "x"}, {"deleteFiles", false}});
  call("secret_get", lumaret::Json::object());  // an argument error: no panic
  lumaret::shell::PluginCall plugin{"fail", lumaret::Json::object(), app, "main", nullptr, answer("fail")};
  lumaret::shell::run_guarded(plugin, [](const lumaret::shell::PluginArgs&) { throw_in_command_body(); });
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mutex);
      if (answers.size() >= 4) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  lumaret::shell::Shell shell(lumaret::Folders{}, {});
  shell.post_to_ui(throw_in_ui_work);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::lock_guard lock(mutex);
  for (const auto& a : answers) std::fprintf(stderr, "answer: %s\n", a.c_str());
}

// Blocks the calling thread for `seconds`, and then, where `held_until` names a file, until that
// file exists: a watchdog whose tick a loaded machine runs late must still find the thread here.
__attribute__((noinline)) void freeze_ui(double seconds, const char* held_until = nullptr) {
  char stack_marker[32];
  place_markers(stack_marker);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto give_up = Clock::now() + std::chrono::seconds(60);
  while (held_until != nullptr && access(held_until, F_OK) != 0 && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  asm volatile("" : : "r"(stack_marker) : "memory");
}

// A fake UI loop: runs posted work (the heartbeats) for a while, then blocks for the freeze just
// after a heartbeat ran, so the heartbeats stop for the freeze itself and not for the freeze plus
// however long ago the last one happened to run. Then it goes on long enough for the watchdog to
// see it answer again, and tells the test how long the heartbeats really stopped.
void ui_loop_with_freeze(lumaret::testing::FakeShellApp& app, double freeze_seconds, const char* held_until) {
  auto run_for = [&](double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      app.drain_ui();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  auto run_until_a_heartbeat = [&] {
    while (app.drain_ui() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Clock::now();
  };
  run_for(2.5);
  const auto last_before = run_until_a_heartbeat();
  freeze_ui(freeze_seconds, held_until);
  const auto first_after = run_until_a_heartbeat();
  std::fprintf(stderr, "heartbeats stopped for %.3fs\n", std::chrono::duration<double>(first_after - last_before).count());
  std::fflush(stderr);
  run_for(3.5);
}

// Turns the fake UI loop on a thread of its own for the rest of the process. A main thread busy
// elsewhere (setting up a crash, exiting and joining the app's pools) would otherwise stop the
// heartbeats, and a loaded machine can make that last past the hang limit: a real hang, which
// the test did not ask for. Modes whose tests judge a stopped UI loop start it only once that
// is over. The thread keeps the app alive, so its pools are never joined at exit.
void keep_ui_turning(std::shared_ptr<lumaret::testing::FakeShellApp> app) {
  std::thread([app = std::move(app)] {
    for (;;) {
      app->drain_ui();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }).detach();
}

// The process is stopped (SIGSTOP) for eight seconds by a process of its own, then goes on
// (SIGCONT) long enough for the watchdog to look again; it tells how long it was away.
void suspend_for_eight_seconds() {
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const auto before = Clock::now();
  const pid_t suspender = fork();
  if (suspender == 0) {
    kill(getppid(), SIGSTOP);
    sleep(8);
    kill(getppid(), SIGCONT);
    _exit(0);
  }
  int status = 0;
  waitpid(suspender, &status, 0);
  std::fprintf(stderr, "suspended for %.3fs\n", std::chrono::duration<double>(Clock::now() - before).count());
  std::fflush(stderr);
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
}

// The threads this program made itself, for the tests to look for in the dump: the main thread
// and every thread it named. (Libraries keep threads of their own that come and go.)
void tell_threads() {
  std::string line = "threads:";
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    const std::string tid = entry.path().filename().string();
    if (tid == std::to_string(getpid()) || name != "diag_child") line += " " + tid;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// A token that a finished call held on its stack: written byte by byte into the far end of a
// large frame, which the call then leaves. The dump tests look for it.
__attribute__((noinline)) void hold_secret_and_return() {
  char frame[4096];
  unshift_into(frame, "RDBQDS,SNJDM,p3Yj7Vl1Ow6Qu2Mx5Gs8");  // SECRET-TOKEN-q4Zk8Wm2Px7Rv3Ny6Ht9
  asm volatile("" : : "r"(frame) : "memory");
}

[[noreturn]] __attribute__((noinline)) void wait_for_next_command() {
  for (;;) pause();
}

// A thread that answered a secret command and now waits for the next one, as a worker does.
// Returns once the secret has come and gone.
void start_secret_keeper() {
  static std::atomic<bool> ready{false};
  std::thread([] {
    pthread_setname_np(pthread_self(), "keeper");
    hold_secret_and_return();
    ready = true;
    wait_for_next_command();
  }).detach();
  while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Runs the fake UI loop long enough for heartbeats to flow, then the UI thread itself crashes.
void crash_ui_thread(lumaret::testing::FakeShellApp& app) {
  const auto end = Clock::now() + std::chrono::milliseconds(2500);
  while (Clock::now() < end) {
    app.drain_ui();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  tell_threads();
  crash_null_write();
}

bool hang_dump_begun(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("lumaret-hang-")) return true;
  }
  return false;
}

// The UI thread freezes; once the watchdog has begun its hang dump, a worker crashes.
void crash_during_hang_dump(lumaret::testing::FakeShellApp& app, const std::filesystem::path& dir) {
  std::thread worker([dir] {
    pthread_setname_np(pthread_self(), "worker");
    while (!hang_dump_begun(dir)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    tell_threads();
    crash_null_write();
  });
  const auto end = Clock::now() + std::chrono::milliseconds(2500);
  while (Clock::now() < end) {
    app.drain_ui();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  freeze_ui(600);
  worker.join();
}

// Another process traces one thread ("traced") before the main thread crashes: the dump helper
// cannot attach to it.
void crash_beside_traced_thread() {
  std::atomic<pid_t> traced_tid{0};
  std::thread traced([&] {
    pthread_setname_np(pthread_self(), "traced");
    traced_tid = gettid();
    for (;;) pause();
  });
  traced.detach();
  while (traced_tid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int go[2], ready[2];
  if (pipe(go) != 0 || pipe(ready) != 0) std::abort();
  const pid_t tracer = fork();
  if (tracer == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    char byte;
    if (read(go[0], &byte, 1) != 1) _exit(1);
    const char answer = ptrace(PTRACE_SEIZE, traced_tid.load(), nullptr, 0) == 0 ? '1' : '0';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    for (;;) pause();
  }
  prctl(PR_SET_PTRACER, tracer, 0, 0, 0);  // where Yama allows ancestors only
  char byte = 'g';
  if (write(go[1], &byte, 1) != 1 || read(ready[0], &byte, 1) != 1 || byte != '1') {
    std::fprintf(stderr, "diag_child: the tracer could not attach\n");
    std::exit(4);
  }
  std::fprintf(stderr, "traced: %d\n", traced_tid.load());
  tell_threads();
  crash_null_write();
}

// The name a helper takes while it waits to start.
constexpr const char* kWaitingHelper = "waiting-helper";

// The dump helpers of `pid` waiting to start.
int helpers_of(pid_t pid) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    std::ifstream comm(entry.path() / "comm");
    std::string comm_name;
    std::getline(comm, comm_name);
    if (parent == pid && comm_name == kWaitingHelper) ++count;
  }
  return count;
}

// Whether another tracer holds one of the threads of `pid`.
bool a_thread_is_traced(pid_t pid) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("TracerPid:") && std::atoi(line.c_str() + 10) != 0) return true;
    }
  }
  return false;
}

// A helper slow to start, as on a loaded machine, when the test asks for it: it waits
// DIAG_CHILD_HELPER_DELAY_MS. With DIAG_CHILD_HELPERS_MEET, two helpers at once go for the
// threads together: the hang's starts as soon as a second helper is there, and the crash's as
// soon as another helper holds a thread.
void start_helper_late(pid_t target, bool for_crash) {
  const char* delay = std::getenv("DIAG_CHILD_HELPER_DELAY_MS");
  if (!delay) return;
  const auto end = Clock::now() + std::chrono::milliseconds(std::atoi(delay));
  const bool meet = std::getenv("DIAG_CHILD_HELPERS_MEET") != nullptr;
  prctl(PR_SET_NAME, kWaitingHelper);
  auto met = [&] { return meet && (for_crash ? a_thread_is_traced(target) : helpers_of(target) >= 2); };
  while (Clock::now() < end && !met()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  // The helper's arguments: the process, the focus thread, the signal (0 for a hang), …
  if (argc > 4 && std::strcmp(argv[1], lumaret::platform::kCoreHelperArgument) == 0) {
    start_helper_late(std::atoi(argv[2]), std::atoi(argv[4]) != 0);
  }
  if (auto helper_exit = lumaret::platform::run_core_helper_if_asked(argc, argv)) return *helper_exit;
  if (argc < 3) {
    std::fprintf(stderr, "usage: diag_child <mode> <log folder> [argument...]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::filesystem::path dir = argv[2];

  if (mode == "off") {
    // The player installs the filter even when diagnostics never started.
    lumaret::diagnostics::install_crash_filter();
    crash_null_write();
  } else if (mode == "start-twice") {
    lumaret::diagnostics::log_line("before start");
    std::filesystem::create_directories(dir);
    auto app = start(dir);
    lumaret::diagnostics::start_diagnostics(app, argv[3]);
    lumaret::diagnostics::log_line("after start");
    return 0;
  }

  if (mode == "terminate-slowly") {
    // The terminate handler ours replaces and calls after its report takes longer than the hang
    // limit, as a slow report on a loaded machine would.
    std::set_terminate([] {
      std::this_thread::sleep_for(std::chrono::seconds(7));
      std::abort();
    });
  }
  auto app = start(dir);
  const bool turns_its_own_ui = mode == "hang" || mode == "secret-hang" || mode == "crash-ui" ||
                                mode == "crash-during-hang-dump" || mode == "terminate-slowly";
  if (!turns_its_own_ui) keep_ui_turning(app);
  if (mode == "suspended") {
    suspend_for_eight_seconds();
    return 0;
  } else if (mode == "segv-thread") {
    crash_in_thread(crash_null_write);
  } else if (mode == "fpe") {
    return crash_divide();
  } else if (mode == "ill") {
    crash_trap();
  } else if (mode == "abort") {
    crash_abort();
  } else if (mode == "breakpoint") {
    crash_breakpoint();
  } else if (mode == "bad-system-call") {
    refuse_one_system_call();
    crash_refused_system_call();
  } else if (mode == "bus") {
    crash_bus(dir);
  } else if (mode == "stack-overflow") {
    return crash_recurse(0);
  } else if (mode == "two-threads") {
    crash_two_threads();
  } else if (mode == "crash-ui") {
    crash_ui_thread(*app);
  } else if (mode == "crash-during-hang-dump") {
    crash_during_hang_dump(*app, dir);
  } else if (mode == "crash-beside-traced-thread") {
    crash_beside_traced_thread();
  } else if (mode == "secret-crash") {
    start_secret_keeper();
    hold_secret_and_return();
    tell_threads();
    crash_null_write();
  } else if (mode == "secret-hang") {
    start_secret_keeper();
    tell_threads();
    const std::string log = (dir / "diagnostics.log").string();
    ui_loop_with_freeze(*app, std::atof(argv[3]), log.c_str());
    keep_ui_turning(app);
    return 0;
  } else if (mode == "small-file-limit") {
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    crash_null_write();
  } else if (mode == "chain") {
    signal(SIGSEGV, previous_handler);
    lumaret::diagnostics::install_crash_filter();  // takes previous_handler as the one to hand on to
    lumaret::diagnostics::install_crash_filter();  // as the player does: nothing changes
    crash_null_write();
  } else if (mode == "panics") {
    panics(*app);
    return 0;
  } else if (mode == "escaped") {
    escaped(app);
    return 0;
  } else if (mode == "terminate" || mode == "terminate-slowly") {
    throw std::runtime_error("boom at http://pms/x?X-Plex-Token=SECRET2");
  } else if (mode == "hang") {
    // With "until-recorded" the freeze also lasts until the watchdog has written its line.
    const std::string log = (dir / "diagnostics.log").string();
    const bool until_recorded = argc > 4 && std::string(argv[4]) == "until-recorded";
    ui_loop_with_freeze(*app, std::atof(argv[3]), until_recorded ? log.c_str() : nullptr);
    keep_ui_turning(app);
    return 0;
  }
  std::fprintf(stderr, "diag_child: mode %s did not end the process\n", mode.c_str());
  return 3;
}
