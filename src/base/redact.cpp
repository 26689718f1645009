#include "base/redact.h"

#include <cctype>

namespace lumaret {
namespace {

constexpr std::string_view kName = "x-plex-token";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// One character of the name at `at`: as it stands, or percent-encoded once ("%2D") or twice
// ("%252D"), since a server decodes the query before it reads the name. Gives its length, or 0.
size_t name_char_at(std::string_view text, size_t at, char want) {
  auto same = [want](int c) { return std::tolower(c) == want; };
  if (at >= text.size()) return 0;
  if (text[at] != '%') return same(static_cast<unsigned char>(text[at])) ? 1 : 0;
  size_t digits = at + 1;
  if (text.substr(digits, 2) == "25") digits += 2;
  if (digits + 2 > text.size()) return 0;
  const int high = hex_digit(text[digits]), low = hex_digit(text[digits + 1]);
  if (high < 0 || low < 0 || !same(high * 16 + low)) return 0;
  return digits + 2 - at;
}

// The length of the parameter's name at `at` in any of its spellings, else 0.
size_t name_at(std::string_view text, size_t at) {
  size_t j = at;
  for (char want : kName) {
    const size_t n = name_char_at(text, j, want);
    if (n == 0) return 0;
    j += n;
  }
  return j - at;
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
    const size_t name = name_at(text, i);
    if (name == 0) {
      out += text[i++];
      continue;
    }
    size_t j = i + name;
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
