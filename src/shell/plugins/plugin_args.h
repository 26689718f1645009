#pragma once
// Argument reading and answering for plugin commands, with the command readers' texts.
#include <functional>
#include <string>

#include "base/command_args.h"
#include "shell/plugin.h"

namespace lumaret::shell {

namespace detail {
struct CallCopy {
  CommandCall call;
};
}  // namespace detail

// The readers of the program's own commands over a plugin call's arguments.
class PluginArgs : private detail::CallCopy, public CommandArgs {
 public:
  explicit PluginArgs(const PluginCall& call)
      : detail::CallCopy{CommandCall{call.command, call.args, nullptr, call.window, Reply()}},
        CommandArgs(detail::CallCopy::call) {}
  // The string under the key, or `fallback` when the key is absent or null.
  std::string optional_string(std::string_view key, std::string fallback = {}) const;
  // The same for a path: one with a NUL in it is refused.
  std::string optional_path(std::string_view key, std::string fallback = {}) const;
  bool optional_boolean(std::string_view key, bool fallback) const;
};

// Runs a command body; an argument error or an exception becomes the call's rejection (an
// exception other than an argument error is a panic).
void run_guarded(PluginCall& call, const std::function<void(const PluginArgs&)>& body);

}  // namespace lumaret::shell
