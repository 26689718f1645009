/*
 * Finds a page asset by request path in the built-in table, unpacks it and names its content type.
 * find_asset gives a pointer into the table itself; asset_bytes unpacks that entry into a new
 * string on each call.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace lumaret::shell {
namespace {

const Asset* lookup(std::string_view path) {
  auto table = asset_table();
  // The binary search relies on the table being in ascending order of path. It may stop at the end
  // or at a later path, hence both tests below.
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  return it != table.end() && it->path == path ? &*it : nullptr;
}

}  // namespace

const Asset* find_asset(std::string_view path) {
  // "mini" becomes "/mini"; an empty path becomes "/" and then "/index.html".
  std::string key(path.empty() || path.front() != '/' ? "/" : "");
  key += path;
  if (key == "/") key = "/index.html";
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (const Asset* a = lookup(candidate)) return a;
  }
  return nullptr;
}

std::optional<std::string> asset_bytes(const Asset& asset) {
  std::string out(asset.size, '\0');
  // Brotli reads size as the room in out and writes back the decoded length, so a result shorter
  // than recorded is refused too.
  size_t size = out.size();
  if (BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset.size) {
    return std::nullopt;
  }
  return out;
}

std::string_view content_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".glsl", "text/plain"},
  }};
  // The dot is part of the match, so ".js" does not match "a.mjs". Case counts: "a.PNG" gets the
  // fallback type.
  for (const auto& [ext, type] : kTypes) {
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace lumaret::shell
