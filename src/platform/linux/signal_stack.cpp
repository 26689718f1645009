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
    const size_t size = guard + kStackSize + guard;
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) return;
    // Below, an overflow of the handler itself faults instead of scribbling. Above, the guard
    // keeps the kernel from merging the stack with a neighbouring mapping: a dump writes a stack
    // up to the end of its mapping, and that must be the stack's own end.
    mprotect(base, guard, PROT_NONE);
    mprotect(static_cast<char*>(base) + guard + kStackSize, guard, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(base) + guard;
    stack.ss_size = kStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(base, size);
      return;
    }
    base_ = base;
    size_ = size;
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
