/*
 * Answers the system commands without touching the system: the bodies ignore their arguments,
 * share no state and return at once. Each one passes its own command name to not_built, succeeds
 * without a value or fails with a fixed sentence.
 */
#include "system/system_commands.h"

#include "app/not_built.h"

namespace lumaret::system {

Outcome app_info(ShellApp&) { return not_built("app_info"); }
Outcome window_buttons(ShellApp&, const std::string&, bool) { return Outcome::ok(); }
Outcome secret_get(const std::string&) { return not_built("secret_get"); }
Outcome secret_set(const std::string&, const std::string&) { return not_built("secret_set"); }
Outcome secret_delete(const std::string&) { return not_built("secret_delete"); }
Outcome keep_awake(bool) { return not_built("keep_awake"); }
Outcome disk_space(const std::string&) { return not_built("disk_space"); }
Outcome save_url(const std::string&, const std::string&) { return not_built("save_url"); }
Outcome dev_session(ShellApp&) { return Outcome::ok(); }
// The dispatcher test compares this sentence character for character.
Outcome debug_crash(ShellApp&) { return Outcome::fail("Only available in development builds."); }
Outcome debug_freeze_ui(ShellApp&, std::uint64_t) { return Outcome::fail("Only available in development builds."); }

}  // namespace lumaret::system
