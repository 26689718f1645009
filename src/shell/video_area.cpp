#include "shell/video_area.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

namespace lumaret::shell {
namespace {

// Connected after the player's own render handler, which stops the signal once it draws.
gboolean clear(GtkGLArea*, GdkGLContext*, gpointer data) {
  const auto* color = static_cast<const std::array<float, 4>*>(data);
  glClearColor((*color)[0], (*color)[1], (*color)[2], (*color)[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  return TRUE;
}

}  // namespace

GtkWidget* make_video_area(const std::optional<std::array<float, 4>>& clear_color) {
  GtkWidget* area = gtk_gl_area_new();
  gtk_gl_area_set_has_alpha(GTK_GL_AREA(area), FALSE);
  auto* color = new std::array<float, 4>(clear_color.value_or(std::array<float, 4>{0, 0, 0, 1}));
  g_signal_connect_data(area, "render", G_CALLBACK(clear), color,
                        [](gpointer data, GClosure*) { delete static_cast<std::array<float, 4>*>(data); },
                        G_CONNECT_AFTER);
  return area;
}

}  // namespace lumaret::shell
