#include "shell/ready_probe.h"

#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace lumaret::shell {
namespace {

// The page's second animation frame starts only once the first has been rendered and handed to
// this process, so the window's next frame after it shows the page's content.
constexpr const char* kAfterPageFrame =
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));";

struct Probe {
  GtkWidget* window;
  WebKitWebView* view;
  bool mapped = false;
  bool loaded = false;
  bool armed = false;
};

void after_paint(GdkFrameClock* clock, gpointer data) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("ready %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(after_paint), data);
}

void on_page_frame(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    // No report: the benchmark then says the window was never drawn.
    std::fprintf(stderr, "ready probe: %s\n", error->message);
    g_error_free(error);
    return;
  }
  g_object_unref(value);
  auto* probe = static_cast<Probe*>(data);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(probe->window);
  g_signal_connect(clock, "after-paint", G_CALLBACK(after_paint), probe);
  gtk_widget_queue_draw(probe->window);
}

void arm(Probe* p) {
  if (p->armed || !p->mapped || !p->loaded) return;
  p->armed = true;
  webkit_web_view_call_async_javascript_function(p->view, kAfterPageFrame, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_page_frame, p);
}

}  // namespace

void report_ready_when_drawn(GtkWidget* window, WebKitWebView* view) {
  auto* probe = new Probe{window, view};  // lives as long as the process
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     static_cast<Probe*>(d)->mapped = true;
                     arm(static_cast<Probe*>(d));
                     return FALSE;
                   }),
                   probe);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     static_cast<Probe*>(d)->loaded = true;
                     arm(static_cast<Probe*>(d));
                   }),
                   probe);
}

}  // namespace lumaret::shell
