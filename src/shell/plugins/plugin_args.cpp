/*
 * Lets a plugin command read arguments that may be missing, and turns what its body throws into
 * the call's rejection.
 */
#include "shell/plugins/plugin_args.h"

#include "diagnostics/panic.h"


namespace lumaret::shell {

std::string PluginArgs::optional_string(std::string_view key, std::string fallback) const {
  return optional(key) ? string(key) : std::move(fallback);
}

std::string PluginArgs::optional_path(std::string_view key, std::string fallback) const {
  return optional(key) ? path(key) : std::move(fallback);
}

bool PluginArgs::optional_boolean(std::string_view key, bool fallback) const {
  return optional(key) ? boolean(key) : fallback;
}

void run_guarded(PluginCall& call, const std::function<void(const PluginArgs&)>& body) {
  try {
    // Built inside the try, so an exception thrown while the arguments are set up ends in a
    // rejection too.
    PluginArgs args(call);
    body(args);
  } catch (...) {
    call.reply.reject(diagnostics::rejection_for_escaped(std::current_exception(), call.command));
  }
}

}  // namespace lumaret::shell
