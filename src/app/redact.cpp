/*
 * Copies a text and puts REDACTED in place of each value that follows the token name, in one pass
 * from left to right. name_at finds the name in any letter case and ends_value tells where the
 * value stops, so "X-Plex-Token=abc&x=1" becomes "X-Plex-Token=REDACTED&x=1".
 */
#include "app/redact.h"

#include <cctype>

namespace lumaret {
namespace {

// Must stay in lower case, as name_at lowers only the text's side.
constexpr std::string_view kName = "x-plex-token";

bool name_at(std::string_view text, size_t at) {
  // Needs at <= text.size(), or the unsigned subtraction wraps.
  if (text.size() - at < kName.size()) return false;
  for (size_t i = 0; i < kName.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != kName[i]) return false;
  }
  return true;
}

// A value ends where a URL, header list, JSON text or sentence would go on.
bool ends_value(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '&' || c == '#' || c == '"' || c == '\'' ||
         c == ',' || c == ';' || c == '<' || c == '>' || c == ')' || c == ']' || c == '}';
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
    // A name with no '=' or ':' after it carries no value and is copied as it stands.
    if (j >= text.size() || (text[j] != '=' && text[j] != ':')) {
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    ++j;
    while (j < text.size() && text[j] == ' ') ++j;
    if (j < text.size() && text[j] == '"') ++j;
    out.append(text.substr(i, j - i));
    size_t end = j;
    while (end < text.size() && !ends_value(text[end])) ++end;
    // An empty value gets no marker.
    if (end > j) out += "REDACTED";
    i = end;
  }
  return out;
}

}  // namespace lumaret
