#pragma once
// The drawing area beneath a page where the video is drawn, the host overlay's main child. Until
// the player draws into it, it paints the colour the video's surroundings have: black, or the
// test colour of an automated run.
#include <array>
#include <optional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkOverlay GtkOverlay;

namespace lumaret::shell {

GtkWidget* add_video_area(GtkOverlay* host, const std::optional<std::array<float, 4>>& clear_color);

}  // namespace lumaret::shell
