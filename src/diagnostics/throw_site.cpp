#include "diagnostics/throw_site.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <unwind.h>

#include <cstring>
#include <typeinfo>

namespace lumaret::diagnostics {
namespace {

constexpr int kMaxFrames = 32;  // the thrower up to the boundary that catches it, and a little beyond

// Zero-initialized and trivial: the thread-local needs no constructor on first use.
struct Site {
  const void* object;
  const std::type_info* type;
  int count;
  uintptr_t pcs[kMaxFrames];
};
thread_local Site t_latest;

_Unwind_Reason_Code add_frame(_Unwind_Context* context, void* data) {
  auto& site = *static_cast<Site*>(data);
  int before_instruction = 0;
  const uintptr_t pc = _Unwind_GetIPInfo(context, &before_instruction);
  if (pc == 0) return _URC_END_OF_STACK;
  // A return address lies past its call; one byte back is the call's own line.
  site.pcs[site.count++] = before_instruction ? pc : pc - 1;
  return site.count == kMaxFrames ? _URC_END_OF_STACK : _URC_NO_REASON;
}

using Throw = void (*)(void*, std::type_info*, void (*)(void*));

Throw runtime_throw() {
  static const Throw next = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
  return next;
}

}  // namespace

std::vector<uintptr_t> throw_site(const std::exception_ptr& error) {
  // libstdc++'s exception_ptr is the address of the thrown object, the one the hook was given.
  static_assert(sizeof(std::exception_ptr) == sizeof(void*));
  const void* object = nullptr;
  std::memcpy(&object, static_cast<const void*>(&error), sizeof object);
  const Site& site = t_latest;
  if (!object || site.object != object || site.type != error.__cxa_exception_type()) return {};
  return {site.pcs + 1, site.pcs + site.count};  // without the hook's own frame
}

}  // namespace lumaret::diagnostics

// The program's definition comes before the C++ runtime's in symbol lookup, so this sees every
// throw of the process, the runtime's own included; it records the stack, then hands on to the
// next definition (the runtime's, or a sanitizer's in front of it).
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  auto& site = lumaret::diagnostics::t_latest;
  site.object = object;
  site.type = type;
  site.count = 0;
  _Unwind_Backtrace(lumaret::diagnostics::add_frame, &site);
  lumaret::diagnostics::runtime_throw()(object, type, destroy);
  __builtin_unreachable();
}
}  // namespace __cxxabiv1
