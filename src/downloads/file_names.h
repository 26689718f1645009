#pragma once
// Names and places of a download's files. Every name from the page is cleaned, and every path
// built from one stays inside the download folder.
#include <filesystem>
#include <string>
#include <string_view>

namespace lumaret::downloads {

// Never empty, at most 120 characters, without control characters or any of <>:"/\|?*,
// without white space at either end or dots at the end.
std::string sanitize_file_name(std::string_view name);

// The download folder with each part of `folder` (split at "/" and "\") cleaned; empty,
// blank, "." and ".." parts are skipped.
std::filesystem::path target_folder(const std::filesystem::path& download_folder, std::string_view folder);

// The cleaned name up to its last dot (the whole name when it has none or only a leading one),
// cleaned once more.
std::string artwork_stem(std::string_view file_name);

// ".{stem}.{name}.jpg" beside the media file.
std::filesystem::path artwork_path(const std::filesystem::path& media_file, std::string_view artwork_name);

// The partial file beside a target: "Movie.mkv" -> "Movie.mkv.part", "Movie" -> "Movie.bin.part".
std::filesystem::path partial_path(const std::filesystem::path& target);

// True when `path` lies beneath `folder`, judged on the written paths alone.
bool path_inside(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace lumaret::downloads
