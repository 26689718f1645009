#pragma once
// The page's permissions for "plugin:<plugin>|<command>" calls: which commands the windows
// "main" and "mini" may call, and the address scopes of the http and opener plugins.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace lumaret::shell {

struct PluginName {
  std::string plugin;
  std::string command;
};

// Splits "plugin:<plugin>|<command>"; nothing for a name of another form.
std::optional<PluginName> parse_plugin_name(std::string_view name);

// True when the window may call the command (before any scope is looked at).
bool is_granted(std::string_view window, std::string_view plugin, std::string_view command);

// The refusal text for a call, or nothing when it may go ahead. `name` is the full name as
// the page sent it; `args` the call's arguments (null for a byte payload), which must be an object.
std::optional<std::string> check_call(std::string_view window, std::string_view name, const Json& args);

// The scope of the http plugin: http and https addresses with a host, any port.
bool http_url_in_scope(std::string_view url);
// The scope of the opener plugin's open_url: mailto, tel, http and https addresses.
bool opener_url_in_scope(std::string_view url);

}  // namespace lumaret::shell
