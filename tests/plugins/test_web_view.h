/*
 * Makes WebKit's asynchronous work usable from straight-line tests: load, run and find_dialog keep
 * the main loop going through spin_until until a callback or a check reports success, or 20
 * seconds pass. evaluate only starts a script, for tests that must act while it is still running,
 * say on a dialog it opened. GTK must be initialised first.
 */
#pragma once
// A real web view in a shown window, for page scripts and script dialogs, and a finder for the
// dialogs a plugin opens.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "plugins/plugin_calls.h"

namespace lumaret::testing {

class TestWebView {
 public:
  TestWebView() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = webkit_web_view_new();
    // The window now holds the view, so destroying the window is enough to clean up both.
    gtk_container_add(GTK_CONTAINER(window_), view_);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_widget_show_all(window_);
  }
  ~TestWebView() { gtk_widget_destroy(window_); }
  TestWebView(const TestWebView&) = delete;
  TestWebView& operator=(const TestWebView&) = delete;

  WebKitWebView* view() const { return WEBKIT_WEB_VIEW(view_); }
  GtkWindow* window() const { return GTK_WINDOW(window_); }

  // Loads the document and waits until it has loaded.
  bool load(const std::string& html, const char* base = "app://localhost/") {
    bool finished = false;
    gulong id = g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, bool* done) {
                                   if (e == WEBKIT_LOAD_FINISHED) *done = true;
                                 }),
                                 &finished);
    webkit_web_view_load_html(view(), html.c_str(), base);
    bool ok = spin_until([&] { return finished; });
    // The handler writes to a local variable, so it must be gone before this function returns,
    // also after a timeout.
    g_signal_handler_disconnect(view_, id);
    return ok;
  }

  // Starts evaluating `script`; its result, as text, arrives in the slot later.
  std::shared_ptr<std::optional<std::string>> evaluate(const std::string& script) {
    // The callback gets its own share of the slot, so a result that arrives after the caller gave
    // up still has somewhere valid to go.
    auto slot = std::make_shared<std::optional<std::string>>();
    webkit_web_view_evaluate_javascript(
        view(), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes over the heap copy made for the callback, freeing it on both ways out.
          std::unique_ptr<std::shared_ptr<std::optional<std::string>>> slot(
              static_cast<std::shared_ptr<std::optional<std::string>>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          // A script error becomes ordinary result text starting with "error: ".
          if (!value) {
            **slot = std::string("error: ") + error->message;
            g_error_free(error);
            return;
          }
          gchar* text = jsc_value_to_string(value);
          **slot = text;
          g_free(text);
          g_object_unref(value);
        },
        new std::shared_ptr<std::optional<std::string>>(slot));
    return slot;
  }

  // Gives "(no result)" when nothing arrived in time.
  std::string run(const std::string& script) {
    auto slot = evaluate(script);
    spin_until([&] { return slot->has_value(); });
    return slot->value_or("(no result)");
  }

 private:
  GtkWidget* window_;
  GtkWidget* view_;
};

// Waits for a shown toplevel window that `match` accepts.
template <class Match>
GtkWidget* find_dialog(Match match) {
  GtkWidget* found = nullptr;
  spin_until([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !found; l = l->next) {
      GtkWidget* w = GTK_WIDGET(l->data);
      if (gtk_widget_get_visible(w) && match(w)) found = w;
    }
    // Frees only the list; the windows in it are not owned, and neither is the one returned, which
    // is null after a timeout.
    g_list_free(all);
    return found != nullptr;
  });
  return found;
}

inline std::string message_text(GtkWidget* dialog) {
  gchar* text = nullptr;
  // g_object_get hands out a copy of the string, which has to be freed here.
  g_object_get(dialog, "text", &text, nullptr);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

}  // namespace lumaret::testing
