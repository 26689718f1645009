#pragma once
// Finding and opening the page's embedded assets.
#include <optional>
#include <string>
#include <string_view>

#include "shell/asset_table.h"

namespace lumaret::shell {

// The asset for a request path: the path itself, then with ".html", then with "/index.html",
// then the main document, so "/" and unknown paths answer "index.html" and "/mini" answers
// "mini.html". Null only when even the main document is missing.
const Asset* find_asset(std::string_view path);

// The asset's bytes, decompressed; nothing when the compressed data is damaged.
std::optional<std::string> asset_bytes(const Asset& asset);

// The content type for an asset path, from its extension.
std::string_view content_type(std::string_view path);

}  // namespace lumaret::shell
