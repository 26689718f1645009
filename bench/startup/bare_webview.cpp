// The baseline of the start-up benchmark: a bare WebKitGTK window that loads an empty page
// from memory and reports, as the program does, when it is on screen with the page drawn.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/ready_probe.h"

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1480, 900);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  lumaret::shell::report_ready_when_drawn(window, WEBKIT_WEB_VIEW(view));
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
