/*
 * Turns names from outside into file names and builds the paths of media, artwork and partial
 * files from them. Text is decoded to scalar values, cleaned and encoded again, so cutting a long
 * name cannot split a UTF-8 sequence. The folder and artwork functions all clean through
 * `sanitize_file_name`, while `partial_path` only adds an ending to a name that is already
 * settled. `path_inside` compares written paths part by part. Nothing here reads the disk or keeps
 * state between calls.
 */
#include "downloads/file_names.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace lumaret::downloads {
namespace {

namespace fs = std::filesystem;

// Counted in scalar values, not bytes; endings such as ".part" come on top of it.
constexpr std::size_t kMaxNameChars = 120;

// The scalar value that starts at `i`, which moves past it; none for a byte that starts no
// valid UTF-8 sequence (then `i` moves by one).
std::optional<char32_t> next_char(std::string_view s, std::size_t& i) {
  unsigned char b = static_cast<unsigned char>(s[i++]);
  int extra;
  char32_t c;
  if (b < 0x80) return b;
  if ((b & 0xE0) == 0xC0) {
    extra = 1, c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, c = b & 0x07;
  } else {
    return std::nullopt;
  }
  // `i` already stands behind the lead byte, so after a sequence that is cut short the caller goes
  // on with the very next byte.
  if (i + extra > s.size()) return std::nullopt;
  for (int k = 0; k < extra; ++k) {
    unsigned char cont = static_cast<unsigned char>(s[i + k]);
    if ((cont & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (cont & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, surrogates and values past U+10FFFF. The bytes C0 AF, for example,
  // would give 0x2F, a "/", but two bytes must stand for at least 0x80.
  if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  i += extra;
  return c;
}

// Scalar values; a byte that starts no valid sequence becomes U+FFFD.
std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next_char(s, i).value_or(U'\uFFFD'));
  return out;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (!next_char(s, i)) return false;
  }
  return true;
}

// Encodes the range from `begin` up to, not including, `end`. Values are not checked here: they
// must be ones that `decode` can give.
std::string encode(const std::vector<char32_t>& chars, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    char32_t c = chars[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Refusing both slashes keeps a cleaned name a single path part.
bool is_refused(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  for (char r : std::string_view("<>:\"/\\|?*")) {
    if (c == static_cast<char32_t>(r)) return true;
  }
  return false;
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::vector<char32_t> chars = decode(name);
  // Replacing comes before trimming, so a leading tab is kept as "_" instead of being trimmed as
  // white space.
  for (char32_t& c : chars) {
    if (is_refused(c)) c = U'_';
  }
  std::size_t begin = 0, end = chars.size();
  while (begin < end && is_white_space(chars[begin])) ++begin;
  while (end > begin && is_white_space(chars[end - 1])) --end;
  while (end > begin && chars[end - 1] == U'.') --end;
  // A name such as " .. " has nothing left after trimming, so neither "." nor ".." can come out as
  // a name.
  if (begin == end) return "Untitled";
  return encode(chars, begin, std::min(end, begin + kMaxNameChars));
}

fs::path target_folder(const fs::path& download_folder, std::string_view folder) {
  fs::path target = download_folder;
  std::size_t start = 0;
  // `<=` lets an empty `folder` or one ending in a slash give a last empty part, which is skipped;
  // `start` then becomes size + 1 and ends the loop.
  while (start <= folder.size()) {
    std::size_t stop = folder.find_first_of("/\\", start);
    if (stop == std::string_view::npos) stop = folder.size();
    std::string_view part = folder.substr(start, stop - start);
    start = stop + 1;
    std::vector<char32_t> chars = decode(part);
    bool blank = std::all_of(chars.begin(), chars.end(), is_white_space);
    // Tested before cleaning, which would turn these parts into "Untitled" folders. "Series/../S1"
    // thus gives Series/S1 beneath the download folder: ".." is dropped, not followed.
    if (blank || part == "." || part == "..") continue;
    target /= sanitize_file_name(part);
  }
  return target;
}

std::string artwork_stem(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  std::string_view stem = dot == std::string_view::npos || dot == 0 ? file_name : file_name.substr(0, dot);
  // Cutting at the dot can bare a blank that stood inside the name: "Movie .mkv" leaves "Movie ",
  // which becomes "Movie".
  return sanitize_file_name(stem);
}

fs::path artwork_path(const fs::path& media_file, std::string_view artwork_name) {
  std::string name = "." + artwork_stem(media_file.filename().string()) + "." + sanitize_file_name(artwork_name) + ".jpg";
  return media_file.parent_path() / name;
}

// The same target must give the same text every time, as the records in item.cpp are searched for
// a partial file by this string.
fs::path partial_path(const fs::path& target) {
  std::string name = target.filename().string();
  std::size_t dot = name.rfind('.');
  bool has_extension = dot != std::string::npos && dot != 0 && valid_utf8(std::string_view(name).substr(dot + 1));
  return target.parent_path() / (name + (has_extension ? ".part" : ".bin.part"));
}

// Comparing whole parts keeps "/media/ab" from counting as inside "/media/a", which a comparison
// of text prefixes would allow.
bool path_inside(const fs::path& folder, const fs::path& path) {
  fs::path base = folder.lexically_normal();
  fs::path full = path.lexically_normal();
  if (base.is_absolute() != full.is_absolute()) return false;
  auto b = base.begin(), f = full.begin();
  // A folder written with a slash at its end has an empty last part, which must not be compared.
  for (; b != base.end() && !b->empty(); ++b, ++f) {
    if (f == full.end() || *b != *f) return false;
  }
  if (f == full.end() || f->empty()) return false;  // the folder itself
  // The normal form of a relative path can still begin with "..": "../../x" matches the folder
  // ".." in its first part, yet leads out of it.
  for (; f != full.end(); ++f) {
    if (*f == "..") return false;
  }
  return true;
}

}  // namespace lumaret::downloads
