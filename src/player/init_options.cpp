// Readers of player_init's "options" and player_rect's "rect". Each gives the record or the
// JSON reader's description of what is wrong, which the dispatcher wraps with key and command.
#include <string_view>

#include "base/command_args.h"
#include "player/player_commands.h"

namespace lumaret::player {
namespace {

std::string type_error(const Json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::string length_error(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

// Reads one of the three fields; null leaves the default. Gives an error text or "".
std::string read_hwdec(const Json& v, InitOptions& out) {
  if (v.is_null()) return "";
  if (!v.is_string()) return type_error(v, "a string");
  out.hwdec = v.get<std::string>();
  return "";
}

std::string read_hdr(const Json& v, InitOptions& out) {
  if (v.is_null()) return "";
  if (!v.is_boolean()) return type_error(v, "a boolean");
  out.hdr = v.get<bool>();
  return "";
}

// Unlike the other two fields, null is refused here. Pairs read before a bad one are already in
// out.extra, but read_init_options then returns the error and drops the record.
std::string read_extra(const Json& v, InitOptions& out) {
  if (!v.is_array()) return type_error(v, "a sequence");
  for (const Json& pair : v) {
    if (!pair.is_array()) return type_error(pair, "a tuple of size 2");
    // The exact size makes pair[0] and pair[1] below valid.
    if (pair.size() != 2) return length_error(pair.size(), "a tuple of size 2");
    for (const Json& text : pair) {
      if (!text.is_string()) return type_error(text, "a string");
    }
    out.extra.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return "";
}

// Whole numbers pass too and are converted; null is refused, so a coordinate has no default.
std::string read_number(const Json& v, double& out) {
  if (!v.is_number()) return type_error(v, "f64");
  out = v.get<double>();
  return "";
}

}  // namespace

// Accepts an object by key or an array in the order hwdec, hdr, extra. An empty error string means
// the field was read; the first error ends the reading. Unknown keys are skipped.
std::variant<InitOptions, std::string> read_init_options(const Json& value) {
  InitOptions out;
  std::string error;
  if (value.is_object()) {
    // Members are visited in key order, as the reader meets them.
    for (const auto& [key, v] : value.items()) {
      if (key == "extra") error = read_extra(v, out);
      if (key == "hdr") error = read_hdr(v, out);
      if (key == "hwdec") error = read_hwdec(v, out);
      if (!error.empty()) return error;
    }
    return out;
  }
  if (value.is_array()) {
    // A shorter array leaves the remaining fields at their defaults: [] changes none, and ["no",
    // true] sets hwdec and hdr but not extra.
    if (value.size() > 3) return length_error(value.size(), "fewer elements in array");
    if (value.size() > 0) error = read_hwdec(value[0], out);
    // Testing error first keeps a later field from overwriting an earlier failure.
    if (error.empty() && value.size() > 1) error = read_hdr(value[1], out);
    if (error.empty() && value.size() > 2) error = read_extra(value[2], out);
    if (!error.empty()) return error;
    return out;
  }
  return type_error(value, "struct InitOptions");
}

// fields and names run in parallel, so index i means the same member in both, and in the array
// form it is the position of the value.
std::variant<VideoRect, std::string> read_video_rect(const Json& value) {
  VideoRect out;
  double* fields[] = {&out.x, &out.y, &out.width, &out.height};
  if (value.is_object()) {
    constexpr const char* names[] = {"x", "y", "width", "height"};
    bool seen[4] = {};
    for (const auto& [key, v] : value.items()) {
      for (int i = 0; i < 4; ++i) {
        if (key != names[i]) continue;
        if (auto error = read_number(v, *fields[i]); !error.empty()) return error;
        seen[i] = true;
      }
    }
    // Reached once the values present have proved to be numbers, so {"x": 1, "height": "a"}
    // reports the wrong type, while {"x": 1, "width": 5} reports y, the first gap in the order of
    // names.
    for (int i = 0; i < 4; ++i) {
      if (!seen[i]) return std::string("missing field `") + names[i] + "`";
    }
    return out;
  }
  if (value.is_array()) {
    if (value.size() != 4) return length_error(value.size(), "struct VideoRect with 4 elements");
    for (int i = 0; i < 4; ++i) {
      if (auto error = read_number(value[i], *fields[i]); !error.empty()) return error;
    }
    return out;
  }
  return type_error(value, "struct VideoRect");
}

}  // namespace lumaret::player
