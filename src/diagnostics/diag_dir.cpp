#include "diagnostics/diag_dir.h"

#include <atomic>
#include <cstring>
#include <string>

namespace lumaret::diagnostics {
namespace {

// A reader sees null or the whole, final text: the copy is complete before it is published.
std::atomic<const char*> g_dir{nullptr};

}  // namespace

bool set_diag_dir(const std::filesystem::path& dir) {
  const std::string& text = dir.native();
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  const char* expected = nullptr;
  if (g_dir.compare_exchange_strong(expected, copy)) return true;
  delete[] copy;
  return false;
}

const char* diag_dir() { return g_dir.load(); }

void join_path(PathText& out, const char* dir, std::string_view name) {
  out.clear();
  out.add(dir);
  if (out.size() == 0 || out.view().back() != '/') out.add_char('/');
  out.add(name);
}

}  // namespace lumaret::diagnostics
