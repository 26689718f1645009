#include "app/run.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "shell/assets.h"

namespace lumaret {
namespace {

void serve_app(WebKitURISchemeRequest* request, gpointer) {
  const shell::Asset* asset = shell::find_asset(webkit_uri_scheme_request_get_path(request));
  auto bytes = asset ? shell::asset_bytes(*asset) : std::nullopt;
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s",
                                webkit_uri_scheme_request_get_path(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* data = g_bytes_new(bytes->data(), bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes->size()),
                                   std::string(shell::content_type(asset->path)).c_str());
  g_object_unref(stream);
  g_bytes_unref(data);
}

}  // namespace

void run(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", serve_app, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Lumaret");
  gtk_window_set_default_size(GTK_WINDOW(window), 1480, 900);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  std::exit(0);
}

}  // namespace lumaret
