#include "shell/ready_probe.h"

#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace lumaret::shell {
namespace {

struct Probe {
  GtkWidget* window;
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

void arm(Probe* p) {
  if (p->armed || !p->mapped || !p->loaded) return;
  p->armed = true;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(p->window);
  g_signal_connect(clock, "after-paint", G_CALLBACK(after_paint), p);
  gtk_widget_queue_draw(p->window);
}

}  // namespace

void report_ready_when_drawn(GtkWidget* window, WebKitWebView* view) {
  auto* probe = new Probe{window};  // lives as long as the process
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
