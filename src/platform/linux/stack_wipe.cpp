#include "platform/linux/stack_wipe.h"

#include <alloca.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace lumaret::platform {
namespace {

constexpr uintptr_t kPage = 4096;
constexpr size_t kChunkPages = 64;
// Room below the zeroed area for explicit_bzero's own frame: the wipe never reaches below
// what the thread has used, where a guard page may lie.
constexpr uintptr_t kMargin = 1024;

// The lowest page of the stack below `top` that a call has ever reached. A stack is used from
// its top down without gaps, and a page never touched is not in memory: the first page going
// down that is not there (or not mapped: the guard page, the end of the main thread's stack)
// ends the used part.
uintptr_t lowest_used_page(uintptr_t top) {
  uintptr_t lowest = top & ~(kPage - 1);
  unsigned char in_memory[kChunkPages];
  for (;;) {
    size_t pages = kChunkPages;
    if (lowest < pages * kPage) return lowest;
    // Below the main thread's stack nothing may be mapped, and mincore refuses a range with a
    // gap: then page by page.
    if (mincore(reinterpret_cast<void*>(lowest - pages * kPage), pages * kPage, in_memory) != 0) {
      pages = 1;
      if (mincore(reinterpret_cast<void*>(lowest - kPage), kPage, in_memory) != 0) return lowest;
    }
    for (size_t i = pages; i-- > 0;) {
      if (!(in_memory[i] & 1)) return lowest;
      lowest -= kPage;
    }
  }
}

// Frame addresses rather than a local's: under the address sanitizer locals may live off the stack.
__attribute__((noinline)) void zero_down_to(uintptr_t lowest) {
  const auto top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (top <= lowest + kMargin) return;
  const size_t size = top - lowest - kMargin;
  // Taken as this frame's own, so a signal handler that runs meanwhile builds its frame below.
  auto* area = static_cast<char*>(alloca(size));
  explicit_bzero(area, size);
  asm volatile("" : : "r"(area) : "memory");
}

}  // namespace

void wipe_finished_calls() {
  zero_down_to(lowest_used_page(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))));
}

}  // namespace lumaret::platform
