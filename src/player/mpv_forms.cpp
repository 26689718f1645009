/*
 * Decides from libmpv's command list whether loadfile has an "index" argument, and drops that word
 * from a command for a library without one.
 */
#include "player/mpv_forms.h"

#include <charconv>

namespace lumaret::player {

bool loadfile_takes_index(const Json& command_list) {
  if (!command_list.is_array()) return false;
  for (const Json& command : command_list) {
    if (!command.is_object() || command.value("name", Json()) != "loadfile") continue;
    const Json args = command.value("args", Json::array());
    if (!args.is_array()) return false;
    for (const Json& arg : args) {
      if (arg.is_object() && arg.value("name", Json()) == "index") return true;
    }
    return false;
  }
  return false;
}

std::vector<std::string> command_for_library(std::vector<std::string> words, bool takes_index) {
  if (takes_index || words.size() < 4 || words[0] != "loadfile") return words;
  const std::string& index = words[3];
  long long value;
  const auto [end, error] = std::from_chars(index.data(), index.data() + index.size(), value);
  // The fourth word goes when all of it is an integer: "-1" is erased, while "start=10" stays, as
  // options may already stand there without an index.
  if (error == std::errc() && end == index.data() + index.size()) words.erase(words.begin() + 3);
  return words;
}

}  // namespace lumaret::player
