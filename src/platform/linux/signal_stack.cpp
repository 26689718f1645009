#include "platform/linux/signal_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace lumaret::platform {
namespace {

// Room for the crash handler: it reads /proc/self/maps, names the dump and starts the helper.
constexpr size_t kStackSize = 64 * 1024;

class SignalStack {
 public:
  SignalStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    const size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* base = mmap(nullptr, kStackSize + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    mprotect(base, guard, PROT_NONE);  // an overflow of the handler itself faults instead of scribbling
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(base) + guard;
    stack.ss_size = kStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(base, kStackSize + guard);
      return;
    }
    base_ = base;
    size_ = kStackSize + guard;
  }
  ~SignalStack() {
    if (!base_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(base_, size_);
  }
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  void* base_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

void ensure_signal_stack() { thread_local SignalStack stack; }

}  // namespace lumaret::platform
