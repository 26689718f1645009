#pragma once
// The GL area beneath a page where the video is drawn. Until the player draws into it, it
// clears to black (or to the test colour of an automated run).
#include <array>
#include <optional>

typedef struct _GtkWidget GtkWidget;

namespace lumaret::shell {

GtkWidget* make_video_area(const std::optional<std::array<float, 4>>& clear_color);

}  // namespace lumaret::shell
