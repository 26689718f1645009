/*
 * Wraps the loaded libmpv functions for one player, converting strings and JSON to the C types on
 * the way in and nodes to JSON on the way out. Status codes become Outcomes through check_result,
 * whose context is the option, property or command name.
 */
#include "mpv/mpv_api.h"

#include <cstring>
#include <limits>

#include "mpv/mpv_node.h"
#include "mpv/mpv_text.h"

namespace lumaret::mpv {
namespace {

// A C string ends at its first NUL, so a name with one inside would reach libmpv cut short and
// could mean a different option or property.
bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

MpvApi::~MpvApi() { entry_.terminate_destroy(player_); }

std::string MpvApi::error_text(int status) const { return utf8_lossy(entry_.error_string(status)); }

Outcome MpvApi::check_result(int status, const std::string& context) const {
  if (status >= 0) return Outcome::ok();
  return Outcome::fail(context + ": " + error_text(status));
}

Outcome MpvApi::set_option(const std::string& name, const std::string& value) const {
  if (has_nul(name) || has_nul(value)) return check_result(MPV_ERROR_INVALID_PARAMETER, name);
  return check_result(entry_.set_option_string(player_, name.c_str(), value.c_str()), name);
}

// The JSON type picks the libmpv format, and the order of the tests matters: large unsigned
// numbers must be caught before the general integer case.
Outcome MpvApi::set_property(const std::string& name, const Json& value) const {
  if (has_nul(name)) return check_result(MPV_ERROR_INVALID_PARAMETER, name);
  std::string text;
  auto as_string = [&](std::string s) {
    // `text` is declared outside the lambda to own the characters while libmpv reads them through
    // `data`. A value holding a NUL is sent as an empty string, not cut.
    text = has_nul(s) ? std::string() : std::move(s);
    const char* data = text.c_str();
    return entry_.set_property(player_, name.c_str(), MPV_FORMAT_STRING, &data);
  };
  int status;
  if (value.is_null()) {
    status = as_string("no");
  } else if (value.is_boolean()) {
    int flag = value.get<bool>() ? 1 : 0;
    status = entry_.set_property(player_, name.c_str(), MPV_FORMAT_FLAG, &flag);
  } else if (value.is_number_unsigned() &&
             value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    // Above 9223372036854775807 a cast to int64 would turn negative, so 9223372036854775808 goes
    // as a double, with a double's precision.
    double number = static_cast<double>(value.get<std::uint64_t>());
    status = entry_.set_property(player_, name.c_str(), MPV_FORMAT_DOUBLE, &number);
  } else if (value.is_number_integer()) {  // unsigned values that fit and negative ones
    std::int64_t number = value.is_number_unsigned() ? static_cast<std::int64_t>(value.get<std::uint64_t>())
                                                     : value.get<std::int64_t>();
    status = entry_.set_property(player_, name.c_str(), MPV_FORMAT_INT64, &number);
  } else if (value.is_number_float()) {
    double number = value.get<double>();
    status = entry_.set_property(player_, name.c_str(), MPV_FORMAT_DOUBLE, &number);
  } else if (value.is_string()) {
    status = as_string(value.get<std::string>());
  } else {
    // Arrays and objects are sent as compact JSON text. The replace handler swaps invalid UTF-8
    // for a substitute character where dump would otherwise throw.
    status = as_string(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  return check_result(status, name);
}

Outcome MpvApi::get_property(const std::string& name) const {
  if (has_nul(name)) return check_result(MPV_ERROR_INVALID_PARAMETER, name);
  mpv_node node;
  std::memset(&node, 0, sizeof node);
  const int status = entry_.get_property(player_, name.c_str(), MPV_FORMAT_NODE, &node);
  if (status < 0) return check_result(status, name);
  Json value = node_to_json(node);
  // The node's contents belong to libmpv's allocator and are freed only after the conversion has
  // copied them.
  entry_.free_node_contents(&node);
  return Outcome::ok(std::move(value));
}

Outcome MpvApi::run_command(const std::vector<std::string>& words) const {
  std::vector<std::string> texts;
  texts.reserve(words.size());
  // All texts are stored before any pointer is taken, since adding to the vector could move them.
  // A word holding a NUL becomes empty but keeps its place, so later arguments do not shift.
  for (const auto& w : words) texts.push_back(has_nul(w) ? std::string() : w);
  std::vector<const char*> argv;
  argv.reserve(texts.size() + 1);
  for (const auto& t : texts) argv.push_back(t.c_str());
  // libmpv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  return check_result(entry_.command(player_, argv.data()), words.empty() ? std::string() : words.front());
}

Outcome MpvApi::initialize() const { return check_result(entry_.initialize(player_), "initialize"); }

void MpvApi::observe(std::uint64_t reply_id, const std::string& name) const {
  // Asks for nodes, the format get_property also reads. A name holding a NUL is skipped without a
  // report.
  if (!has_nul(name)) entry_.observe_property(player_, reply_id, name.c_str(), MPV_FORMAT_NODE);
}

void MpvApi::request_logs() const { entry_.request_log_messages(player_, "warn"); }

}  // namespace lumaret::mpv
