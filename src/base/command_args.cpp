/*
 * Reads the arguments of one page call as C++ values. The typed readers fetch through value(),
 * which settles the payload kind and the missing key, then check the JSON type themselves and send
 * a mismatch to fail(), which throws. Text is never parsed into a number or boolean: the string
 * "3" is refused by f64 and u64. The object holds a reference to the call, and object() and
 * optional() hand out references into its arguments, so the call must outlive both.
 */
#include "base/command_args.h"

namespace lumaret {

// Strings go through dump(), so they appear quoted and with control characters escaped. Arrays and
// objects are only named, which keeps a rejection short however large the value is.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

void CommandArgs::fail(std::string_view key, const std::string& reason) const {
  throw ArgError("invalid args `" + std::string(key) + "` for command `" + call_.name + "`: " + reason);
}

// Returns a JSON null under the key like any other value; the typed readers then reject it as
// "invalid type: null".
const Json& CommandArgs::value(std::string_view key) const {
  if (key.empty()) fail(key, "command " + call_.name + " has an argument with no name with a non-optional value");
  if (std::holds_alternative<Bytes>(call_.args)) {
    fail(key, "command " + call_.name + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
  }
  const Json& args = std::get<Json>(call_.args);
  if (args.is_object()) {
    if (auto it = args.find(key); it != args.end()) return *it;
  }
  // A payload that is not an object, such as an array, ends here too and is reported as a missing
  // key.
  fail(key, "command " + call_.name + " missing required key " + std::string(key));
}

namespace {
std::string type_error(const Json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}
}  // namespace

std::string CommandArgs::string(std::string_view key) const {
  const Json& v = value(key);
  if (!v.is_string()) fail(key, type_error(v, "a string"));
  return v.get<std::string>();
}

std::optional<std::string> nul_refused(const std::string& text, std::string_view expected) {
  if (text.find('\0') == std::string::npos) return std::nullopt;
  return "invalid value: " + describe(Json(text)) + ", expected " + std::string(expected) + " without a NUL character";
}

std::string CommandArgs::path(std::string_view key) const {
  std::string text = string(key);
  if (auto reason = nul_refused(text, "a path")) fail(key, *reason);
  return text;
}

bool CommandArgs::boolean(std::string_view key) const {
  const Json& v = value(key);
  if (!v.is_boolean()) fail(key, type_error(v, "a boolean"));
  return v.get<bool>();
}

double CommandArgs::f64(std::string_view key) const {
  const Json& v = value(key);
  // Integers pass as well: 3 is read as 3.0.
  if (!v.is_number()) fail(key, type_error(v, "f64"));
  return v.get<double>();
}

std::uint64_t CommandArgs::u64(std::string_view key) const {
  const Json& v = value(key);
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // Parsed non-negative integers are stored as unsigned, but a Json built from a signed C++
  // integer stays signed even when positive. So 5 is accepted in either form, -1 is an invalid
  // value, and 1.0 is an invalid type.
  if (v.is_number_integer()) {
    if (v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    fail(key, "invalid value: " + describe(v) + ", expected u64");
  }
  fail(key, type_error(v, "u64"));
}

std::vector<std::string> CommandArgs::string_list(std::string_view key) const {
  const Json& v = value(key);
  if (!v.is_array()) fail(key, type_error(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& item : v) {
    // One wrong item rejects the whole list, and the text describes that item, not the array. An
    // empty array gives an empty list.
    if (!item.is_string()) fail(key, type_error(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Json CommandArgs::json(std::string_view key) const { return value(key); }

const Json& CommandArgs::object(std::string_view key, std::string_view record) const {
  const Json& v = value(key);
  if (!v.is_object()) fail(key, type_error(v, "struct " + std::string(record)));
  return v;
}

const Json* CommandArgs::optional(std::string_view key) const {
  if (std::holds_alternative<Bytes>(call_.args)) return &value(key);  // rejects with the bytes text
  const Json& args = std::get<Json>(call_.args);
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  // An explicit null counts as absent, so a caller that gets a pointer never finds a JSON null
  // behind it.
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

std::string CommandArgs::window() const {
  if (!call_.window) throw ArgError("current webview is not a WebviewWindow");
  return *call_.window;
}

}  // namespace lumaret
