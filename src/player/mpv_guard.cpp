#include "player/mpv_guard.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace lumaret::player {
namespace {

using namespace std::string_view_literals;

// Commands that run programs or scripts, write or delete files, bind commands to keys, or
// hand libmpv a memory address.
constexpr std::array kCommands = {
    "run"sv, "subprocess"sv, "load-script"sv, "load-config-file"sv, "screenshot"sv, "screenshot-to-file"sv,
    "write-watch-later-config"sv, "delete-watch-later-config"sv, "quit-watch-later"sv, "dump-cache"sv,
    "ab-loop-dump-cache"sv, "keybind"sv, "define-section"sv, "overlay-add"sv,
};

// Options and properties that write files, run programs or scripts, load configuration,
// open control sockets, or turn back on the key bindings (which include "screenshot").
constexpr std::array kSettings = {
    "input-ipc-server"sv, "input-ipc-client"sv, "input-file"sv, "input-conf"sv, "input-commands"sv,
    "input-default-bindings"sv, "input-builtin-bindings"sv, "log-file"sv, "stream-record"sv, "record-file"sv,
    "dump-stats"sv, "stream-dump"sv, "screenshot-directory"sv, "screenshot-dir"sv, "screenshot-template"sv,
    "watch-later-directory"sv, "watch-later-dir"sv, "save-position-on-quit"sv, "scripts"sv, "script"sv,
    "load-scripts"sv, "load-osd-console"sv, "config"sv, "config-dir"sv, "include"sv, "ytdl"sv, "ytdl-format"sv,
    "ytdl-raw-options"sv, "o"sv, "vo"sv, "ao"sv, "ao-pcm-file"sv, "vo-image-outdir"sv, "lavfi-complex"sv,
    "gpu-shader-cache-dir"sv, "icc-cache-dir"sv, "cache-dir"sv, "demuxer-cache-dir"sv, "cache-on-disk"sv,
    "load-unsafe-playlists"sv,
};

// Filters that load code (plugins, scripts, kernels, models) or write files.
constexpr std::array kFilters = {
    "frei0r"sv, "frei0r_src"sv, "ladspa"sv, "lv2"sv, "vapoursynth"sv, "vapoursynth-lazy"sv, "program_opencl"sv,
    "openclsrc"sv, "dnn_processing"sv, "dnn_classify"sv, "dnn_detect"sv, "sr"sv, "metadata"sv, "ametadata"sv,
    "psnr"sv, "ssim"sv, "vidstabdetect"sv, "signature"sv, "vmafmotion"sv, "libvmaf"sv, "zmq"sv, "azmq"sv,
};

constexpr std::array kCommandPrefixes = {
    "osd-auto"sv, "no-osd"sv, "osd-bar"sv, "osd-msg"sv, "osd-msg-bar"sv, "raw"sv, "expand-properties"sv,
    "repeatable"sv, "nonrepeatable"sv, "async"sv, "sync"sv,
};

constexpr std::array kListSuffixes = {
    "-add"sv, "-append"sv, "-pre"sv, "-set"sv, "-clr"sv, "-remove"sv, "-del"sv, "-toggle"sv,
};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::string_view without_prefix(std::string_view s, std::string_view prefix) {
  return s.starts_with(prefix) ? s.substr(prefix.size()) : s;
}

// The option a name stands for: property paths, "no-" negation and list-operation suffixes
// all lead back to it.
std::vector<std::string_view> option_names(std::string_view name) {
  name = without_prefix(without_prefix(name, "options/"), "file-local-options/");
  std::vector<std::string_view> out = {name, without_prefix(name, "no-")};
  for (auto suffix : kListSuffixes) {
    for (std::size_t i = 0, n = out.size(); i < n; ++i) {
      if (out[i].ends_with(suffix)) out.push_back(out[i].substr(0, out[i].size() - suffix.size()));
    }
  }
  return out;
}

// A filter chain names a refused filter anywhere (also inside quoting or a lavfi graph).
bool names_refused_filter(std::string_view chain) {
  std::string word;
  auto check = [&] {
    const bool refused = among(kFilters, word);
    word.clear();
    return refused;
  };
  for (char c : chain) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (check()) {
      return true;
    }
  }
  return check();
}

std::string join(const std::vector<std::string>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) out += (i > from ? " " : "") + words[i];
  return out;
}

bool setting_refused(const std::string& name, const std::string& value) {
  for (auto option : option_names(name)) {
    if (among(kSettings, option)) return true;
    if ((option == "vf" || option == "af") && names_refused_filter(value)) return true;
  }
  return false;
}

// Per-file options of "loadfile": "name=value" items joined by commas. Splitting at every comma
// errs on the side of refusing: a comma inside a quoted value only adds harmless names.
bool file_options_refused(const std::string& list) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(start, end - start);
    const std::size_t eq = item.find('=');
    if (setting_refused(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> refused_setting(const std::string& name, const std::string& value) {
  if (setting_refused(name, value)) return name + ": not permitted";
  return std::nullopt;
}

std::optional<std::string> refused_command(const std::vector<std::string>& words) {
  std::size_t i = 0;
  while (i < words.size() && among(kCommandPrefixes, words[i])) ++i;
  if (i == words.size()) return std::nullopt;
  const std::string& command = words[i];
  bool refused = among(kCommands, command);
  if (command == "set" || command == "add" || command == "cycle" || command == "multiply" ||
      command == "cycle-values" || command == "change-list") {
    refused = i + 1 < words.size() && setting_refused(words[i + 1], join(words, i + 2));
  } else if (command == "vf" || command == "af") {
    refused = names_refused_filter(join(words, i + 2));
  } else if (command == "loadfile") {
    // The per-file options stand after the address and the flags, with or without an index.
    for (std::size_t k = i + 3; k < words.size() && !refused; ++k) refused = file_options_refused(words[k]);
  }
  if (refused) return words.front() + ": not permitted";
  return std::nullopt;
}

}  // namespace lumaret::player
