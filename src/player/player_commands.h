#pragma once
// Bodies of the player commands; all run as tasks on runtime workers.
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/outcome.h"
#include "base/shell_app.h"

namespace lumaret::player {

struct InitOptions {
  std::optional<std::string> hwdec;  // "auto-safe" when not given
  bool hdr = true;                   // only an explicit false leaves out the colour-space hint
  std::vector<std::pair<std::string, std::string>> extra;
};

struct VideoRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Read the records from their JSON object or array forms; the text is the reader's reason.
std::variant<InitOptions, std::string> read_init_options(const Json& value);
std::variant<VideoRect, std::string> read_video_rect(const Json& value);

Outcome player_init(ShellApp& app, const std::string& window, const InitOptions& options);
Outcome player_show(ShellApp& app, const std::string& window, bool visible);
Outcome player_set(ShellApp& app, const std::string& name, const Json& value);
Outcome player_get(ShellApp& app, const std::string& name);
Outcome player_command(ShellApp& app, const std::vector<std::string>& args);
Outcome player_rect(ShellApp& app, const std::string& window, const std::optional<VideoRect>& rect);

// Fits the video to its current host layer; run on the blocking pool after a resize.
void refit_player_surface(ShellApp& app);

}  // namespace lumaret::player
