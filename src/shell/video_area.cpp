#include "shell/video_area.h"

#include <gtk/gtk.h>

namespace lumaret::shell {
namespace {

using Color = std::array<float, 4>;

// Connected after the player's own draw handler, which stops the signal once it draws.
gboolean clear(GtkWidget*, cairo_t* cr, gpointer data) {
  const auto* color = static_cast<const Color*>(data);
  cairo_set_source_rgb(cr, (*color)[0], (*color)[1], (*color)[2]);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace

GtkWidget* add_video_area(GtkOverlay* host, const std::optional<Color>& clear_color) {
  GtkWidget* area = gtk_drawing_area_new();
  // Drawn into the host's window: a window of its own would sit above the page's and take its input.
  gtk_widget_set_has_window(area, FALSE);
  g_signal_connect_data(area, "draw", G_CALLBACK(clear), new Color(clear_color.value_or(Color{0, 0, 0, 1})),
                        [](gpointer data, GClosure*) { delete static_cast<Color*>(data); }, G_CONNECT_AFTER);
  gtk_container_add(GTK_CONTAINER(host), area);
  gtk_widget_show(area);
  return area;
}

}  // namespace lumaret::shell
