#pragma once
// The GL area beneath a page where the video is drawn. It is the host overlay's main child and
// stays unmapped until the player maps it: once a GL area is on screen, GTK draws the whole
// window through OpenGL, which start-up need not wait for. Until then the host paints the
// colour the area would clear to: black, or the test colour of an automated run.
#include <array>
#include <optional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkOverlay GtkOverlay;

namespace lumaret::shell {

GtkWidget* add_video_area(GtkOverlay* host, const std::optional<std::array<float, 4>>& clear_color);

}  // namespace lumaret::shell
