#include "shell/video_area.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

namespace lumaret::shell {
namespace {

using Color = std::array<float, 4>;

// Connected after the player's own render handler, which stops the signal once it draws.
gboolean clear(GtkGLArea*, GdkGLContext*, gpointer data) {
  const auto* color = static_cast<const Color*>(data);
  glClearColor((*color)[0], (*color)[1], (*color)[2], (*color)[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  return TRUE;
}

struct Backdrop {
  GtkWidget* area;
  Color color;
};

// Runs before the host draws its children.
gboolean paint_backdrop(GtkWidget*, cairo_t* cr, gpointer data) {
  const auto* backdrop = static_cast<const Backdrop*>(data);
  if (gtk_widget_get_mapped(backdrop->area)) return FALSE;
  cairo_set_source_rgb(cr, backdrop->color[0], backdrop->color[1], backdrop->color[2]);
  cairo_paint(cr);
  return FALSE;
}

// GtkGLArea keeps an input-only window of its own, and mapping the area shows it above its
// siblings: above the page's overlay window, where it would take every pointer event meant for
// the page while video shows. The picture takes no input, so that window stays hidden.
void hide_input_window(GtkWidget* area, gpointer) {
  GdkWindow* host = gtk_widget_get_window(area);
  if (!host) return;
  for (GList* child = gdk_window_peek_children(host); child; child = child->next) {
    auto* window = static_cast<GdkWindow*>(child->data);
    gpointer owner = nullptr;
    gdk_window_get_user_data(window, &owner);
    if (owner == area && gdk_window_is_input_only(window)) gdk_window_hide(window);
  }
}

}  // namespace

GtkWidget* add_video_area(GtkOverlay* host, const std::optional<Color>& clear_color) {
  const Color color = clear_color.value_or(Color{0, 0, 0, 1});
  GtkWidget* area = gtk_gl_area_new();
  gtk_gl_area_set_has_alpha(GTK_GL_AREA(area), FALSE);
  g_signal_connect_data(area, "render", G_CALLBACK(clear), new Color(color),
                        [](gpointer data, GClosure*) { delete static_cast<Color*>(data); }, G_CONNECT_AFTER);
  g_signal_connect(area, "map", G_CALLBACK(hide_input_window), nullptr);
  gtk_container_add(GTK_CONTAINER(host), area);
  // Shown, so it is sized with the host, but left out when the host is mapped.
  gtk_widget_show(area);
  gtk_widget_set_child_visible(area, FALSE);
  g_signal_connect_data(host, "draw", G_CALLBACK(paint_backdrop), new Backdrop{area, color},
                        [](gpointer data, GClosure*) { delete static_cast<Backdrop*>(data); }, GConnectFlags{});
  return area;
}

}  // namespace lumaret::shell
