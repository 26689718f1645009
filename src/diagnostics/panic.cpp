#include "diagnostics/panic.h"

#include <cxxabi.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <typeinfo>

#include "base/command_args.h"
#include "base/redact.h"
#include "diagnostics/backtrace_text.h"
#include "diagnostics/diagnostics_log.h"
#include "diagnostics/thread_name.h"
#include "diagnostics/throw_site.h"
#include "platform/linux/dump_turn.h"

namespace lumaret::diagnostics {
namespace {

std::atomic<bool> g_hook_installed{false};
std::terminate_handler g_previous_terminate = nullptr;

// The entry goes to the log only with the hook installed; the standard report always follows.
// Its backtrace is the stack recorded at a throw when there is one, else the caller's own.
void report(const std::string& information, int skip, std::span<const uintptr_t> thrown = {}) {
  const std::string name = thread_name();
  if (g_hook_installed.load()) {
    log_line("panic on thread " + name + ": " + information + "\n" +
             (thrown.empty() ? backtrace_text(skip + 1) : backtrace_text(thrown)));
  }
  const std::string standard = redact_tokens("thread '" + name + "' " + information + "\n");
  ssize_t ignored = write(STDERR_FILENO, standard.data(), standard.size());
  (void)ignored;
}

std::string type_name(const std::type_info* type) {
  if (!type) return "an exception of unknown type";
  int status = 0;
  char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string out = status == 0 && readable ? readable : type->name();
  std::free(readable);
  return out;
}

// "<type>:\n<what()>", or the type alone when it is no std::exception.
std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return type_name(abi::__cxa_current_exception_type()) + ":\n" + e.what();
  } catch (...) {
    return type_name(abi::__cxa_current_exception_type());
  }
}

[[noreturn]] void on_terminate() {
  // The abort below is recorded as a crash; the watchdog must not take the slow report that
  // comes first (a backtrace, on the UI thread perhaps) for a hang.
  platform::announce_crash();
  static std::atomic<bool> entered{false};
  std::exception_ptr error = std::current_exception();
  if (!entered.exchange(true)) {
    report(error ? "terminate called after throwing " + describe(error) : "terminate called without an active exception",
           1);
  }
  // The standard handler prints what() unredacted; the report above already said it.
  if (g_previous_terminate && g_previous_terminate != __gnu_cxx::__verbose_terminate_handler) g_previous_terminate();
  std::abort();
}

}  // namespace

void panic(std::string_view text, std::source_location where) {
  std::string information = "panicked at " + std::string(where.file_name()) + ":" + std::to_string(where.line()) +
                            ":" + std::to_string(where.column()) + ":\n" + std::string(text);
  report(information, 1);
  throw Panic(redact_tokens(text));
}

void report_escaped_exception(std::exception_ptr error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const Panic&) {
    return;
  } catch (...) {
    report("uncaught exception " + describe(error), 1, throw_site(error));
  }
}

std::string rejection_for_escaped(std::exception_ptr error, std::string_view command) {
  try {
    std::rethrow_exception(error);
  } catch (const ArgError& e) {
    return e.what();
  } catch (const std::exception& e) {
    report_escaped_exception(error);
    return e.what();
  } catch (...) {
    report_escaped_exception(error);
    return "The command " + std::string(command) + " failed.";
  }
}

void install_panic_hook() {
  if (g_hook_installed.exchange(true)) return;
  g_previous_terminate = std::set_terminate(on_terminate);
}

}  // namespace lumaret::diagnostics
