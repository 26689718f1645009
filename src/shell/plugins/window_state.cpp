/*
 * Keeps window positions, sizes and flags in a JSON object keyed by window label. Reading drops
 * what it cannot use and keeps the rest, so a damaged file costs at most its saved states. Writing
 * goes through a temporary file that then replaces the real one. Both directions skip the label
 * that is_denied names.
 */
#include "shell/plugins/window_state.h"

#include <fstream>
#include <limits>
#include <sstream>

#include "base/json.h"

namespace lumaret::shell {
namespace {

// Changes `out` only on success. The range is checked before narrowing: for a 32-bit unsigned T,
// 4294967296 is refused, where a bare cast would give 0.
template <class T>
bool read_integer(const Json& entry, const char* key, T& out) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return false;
  if constexpr (std::is_unsigned_v<T>) {
    // The parser stores a negative number as signed, so -1 is refused for an unsigned field.
    if (it->is_number_unsigned()) {
      const auto v = it->get<std::uint64_t>();
      if (v > std::numeric_limits<T>::max()) return false;
      out = static_cast<T>(v);
      return true;
    }
    return false;
  } else {
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(v);
    return true;
  }
}

bool read_flag(const Json& entry, const char* key, bool& out) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

}  // namespace

bool is_denied(const std::string& label) { return label == "mini"; }

WindowStates read_window_states(const std::filesystem::path& file) {
  WindowStates out;
  std::ifstream in(file, std::ios::binary);
  if (!in) return out;
  std::stringstream text;
  text << in.rdbuf();
  const Json root = Json::parse(text.str(), nullptr, false);
  if (!root.is_object()) return out;
  for (const auto& [label, entry] : root.items()) {
    if (is_denied(label) || !entry.is_object()) continue;
    WindowState s;
    // An entry counts only when all its fields read well; the first failure ends the chain and the
    // half-filled state is dropped.
    const bool ok = read_integer(entry, "width", s.width) && read_integer(entry, "height", s.height) &&
                    read_integer(entry, "x", s.x) && read_integer(entry, "y", s.y) &&
                    read_integer(entry, "prev_x", s.prev_x) && read_integer(entry, "prev_y", s.prev_y) &&
                    read_flag(entry, "maximized", s.maximized) && read_flag(entry, "visible", s.visible) &&
                    read_flag(entry, "decorated", s.decorated) && read_flag(entry, "fullscreen", s.fullscreen);
    if (ok) out[label] = s;
  }
  return out;
}

bool write_window_states(const std::filesystem::path& file, const WindowStates& states) {
  OrderedJson root = OrderedJson::object();
  for (const auto& [label, s] : states) {
    if (is_denied(label)) continue;
    root[label] = OrderedJson{{"width", s.width},     {"height", s.height},       {"x", s.x},
                              {"y", s.y},             {"prev_x", s.prev_x},       {"prev_y", s.prev_y},
                              {"maximized", s.maximized}, {"visible", s.visible}, {"decorated", s.decorated},
                              {"fullscreen", s.fullscreen}};
  }
  std::error_code ec;
  // A failure here shows below, when the temporary file cannot be opened and the flush fails.
  std::filesystem::create_directories(file.parent_path(), ec);
  // In the same folder, so the rename stays within one file system.
  const std::filesystem::path temp = file.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    // Invalid UTF-8 in a label is written as the replacement character; the default handler would
    // throw.
    out << root.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
    if (!out.flush()) return false;
  }
  // The stream is closed by now, and until this succeeds the previous file is untouched.
  std::filesystem::rename(temp, file, ec);
  return !ec;
}

}  // namespace lumaret::shell
