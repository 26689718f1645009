#include "base/redact.h"

#include <cctype>

namespace lumaret {
namespace {

constexpr std::string_view kName = "x-plex-token";

bool name_at(std::string_view text, size_t at) {
  if (text.size() - at < kName.size()) return false;
  for (size_t i = 0; i < kName.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != kName[i]) return false;
  }
  return true;
}

// A value ends where a URL, header list, JSON text or sentence would go on, also where an
// address nested in another one's query goes on ("%26" is an encoded "&").
bool ends_value(std::string_view text, size_t at) {
  char c = text[at];
  if (c == '%' && at + 2 < text.size()) {
    std::string_view code = text.substr(at + 1, 2);
    return code == "26" || code == "23" || code == "20" || code == "22";
  }
  return std::isspace(static_cast<unsigned char>(c)) || c == '&' || c == '#' || c == '"' || c == '\'' ||
         c == ',' || c == ';' || c == '<' || c == '>' || c == ')' || c == ']' || c == '}';
}

// The length of an encoded "=" at `at` ("%3D", or "%253D" when encoded twice), else 0.
size_t encoded_equals(std::string_view text, size_t at) {
  auto is = [&](std::string_view code) {
    if (text.size() - at < code.size()) return false;
    for (size_t i = 0; i < code.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(text[at + i])) != code[i]) return false;
    }
    return true;
  };
  if (is("%3d")) return 3;
  if (is("%253d")) return 5;
  return 0;
}

}  // namespace

std::string redact_tokens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!name_at(text, i)) {
      out += text[i++];
      continue;
    }
    size_t j = i + kName.size();
    if (j < text.size() && text[j] == '"') ++j;  // "X-Plex-Token": "..."
    while (j < text.size() && text[j] == ' ') ++j;
    if (size_t n = j < text.size() ? encoded_equals(text, j) : 0) {
      j += n;
    } else if (j < text.size() && (text[j] == '=' || text[j] == ':')) {
      ++j;
    } else {
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    while (j < text.size() && text[j] == ' ') ++j;
    if (j < text.size() && text[j] == '"') ++j;
    out.append(text.substr(i, j - i));
    size_t end = j;
    while (end < text.size() && !ends_value(text, end)) ++end;
    if (end > j) out += "REDACTED";
    i = end;
  }
  return out;
}

}  // namespace lumaret
