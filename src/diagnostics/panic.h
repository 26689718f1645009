#pragma once
// Panics: the program's own fatal failures of one piece of work (a broken invariant). A panic
// is logged on the thread that raises it, before anything unwinds: "panic on thread <name>:
// panicked at <file>:<line>:<column>:" and the text, then a backtrace on the lines below. Then
// the standard report goes to standard error, and the work is abandoned by a `Panic` exception,
// which every thread, task and command boundary catches (a command rejects with the text).
//
// std::terminate (an exception nobody caught, a noexcept violated) is logged the same way
// before the handler it replaced runs, which aborts; the crash filter then records the abort.
#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumaret::diagnostics {

class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Any thread. Texts go through token redaction before they reach the log or standard error.
[[noreturn]] void panic(std::string_view text, std::source_location where = std::source_location::current());

// For thread and task boundaries: an exception that escaped the work is reported like a
// panic, with the backtrace of where it was thrown when this thread threw it (throw_site.h);
// a `Panic` was reported where it was raised and is not reported again.
void report_escaped_exception(std::exception_ptr error);

// For call boundaries: the text a call is rejected with when its body threw. An argument error
// is the page's own mistake and passes as it is; anything else is reported as a panic first.
std::string rejection_for_escaped(std::exception_ptr error, std::string_view command);

// Turns logging of panics and the terminate handler on; start_diagnostics calls it once.
// Before that, panics are reported on standard error only.
void install_panic_hook();

}  // namespace lumaret::diagnostics
