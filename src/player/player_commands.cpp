#include "player/player_commands.h"

#include "app/not_built.h"

namespace lumaret::player {

std::variant<InitOptions, std::string> read_init_options(const Json&) { return InitOptions{}; }
std::variant<VideoRect, std::string> read_video_rect(const Json&) { return VideoRect{}; }

Outcome player_init(ShellApp&, const std::string&, const InitOptions&) { return not_built("player_init"); }
Outcome player_show(ShellApp&, const std::string&, bool) { return not_built("player_show"); }
Outcome player_set(ShellApp&, const std::string&, const Json&) { return not_built("player_set"); }
Outcome player_get(ShellApp&, const std::string&) { return not_built("player_get"); }
Outcome player_command(ShellApp&, const std::vector<std::string>&) { return not_built("player_command"); }
Outcome player_rect(ShellApp&, const std::string&, const std::optional<VideoRect>&) { return not_built("player_rect"); }
void refit_player_surface(ShellApp&) {}

}  // namespace lumaret::player
