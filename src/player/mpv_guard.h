#pragma once
// What the page may not ask of libmpv: running programs or scripts, writing files, opening
// control sockets, or loading code as filters. Everything else reaches libmpv unchanged.
// A refusal reads like libmpv's own failures: the name or command word, ": not permitted".
#include <optional>
#include <string>
#include <vector>

namespace lumaret::player {

// An option or property set to a value (the value as text: a JSON value's compact form).
std::optional<std::string> refused_setting(const std::string& name, const std::string& value);
// A command given as its words.
std::optional<std::string> refused_command(const std::vector<std::string>& words);

}  // namespace lumaret::player
