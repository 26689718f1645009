#include "shell/plugins/window_state_plugin.h"

#include <gtk/gtk.h>

#include <map>

#include "shell/plugins/window_state.h"
#include "shell/shell.h"

namespace lumaret::shell {
namespace {

// A tracked window and its state, kept up to date from its configure and state events, since
// there is nothing left to ask once the window is gone.
struct Tracked {
  GtkWindow* window = nullptr;
  WindowState state;
  WindowState before;  // the state before the last configure event
  unsigned pending = 0;  // the idle update queued by a configure event
};

int scale_of(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

bool on_some_monitor(int x, int y, int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle m;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &m);
    const int scale = gdk_monitor_get_scale_factor(gdk_display_get_monitor(display, i));
    const int mx = m.x * scale, my = m.y * scale, mw = m.width * scale, mh = m.height * scale;
    if (x < mx + mw && x + width > mx && y < my + mh && y + height > my) return true;
  }
  return false;
}

bool fills_work_area(const Tracked& t) {
  if (!t.window) return false;
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(t.window));
  GdkMonitor* monitor = w ? gdk_display_get_monitor_at_window(gdk_display_get_default(), w) : nullptr;
  if (!monitor) return false;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return static_cast<int>(t.state.width) >= area.width * scale - 16 &&
         static_cast<int>(t.state.height) >= area.height * scale - 16;
}

class WindowStatePlugin final : public Plugin {
 public:
  explicit WindowStatePlugin(unsigned flags) : flags_(flags) {}
  std::string_view name() const override { return "window-state"; }

  bool invoke(PluginCall& call) override {
    if (call.command == "filename") {
      call.reply.resolve(kWindowStateFile);
    } else if (call.command == "save_window_state") {
      save();
      call.reply.resolve();
    } else if (call.command == "restore_state") {
      auto label = call.args.find("label");
      if (label != call.args.end() && label->is_string()) restore(label->get<std::string>());
      call.reply.resolve();
    } else {
      return false;
    }
    return true;
  }

  void on_web_view(WebKitWebView* view, std::string_view label_view) override {
    const std::string label(label_view);
    if (is_denied(label)) return;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (!GTK_IS_WINDOW(top)) return;
    Tracked& t = tracked_[label];
    t.window = GTK_WINDOW(top);
    t.state = current(t.window);
    t.before = t.state;
    g_signal_connect(top, "configure-event", G_CALLBACK(on_configure), &t);
    g_signal_connect(top, "window-state-event", G_CALLBACK(on_state), &t);
    g_signal_connect(top, "map", G_CALLBACK(+[](GtkWidget*, gpointer d) { static_cast<Tracked*>(d)->state.visible = true; }), &t);
    g_signal_connect(top, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                       auto* t = static_cast<Tracked*>(d);
                       t->window = nullptr;
                       if (t->pending) g_source_remove(t->pending);
                       t->pending = 0;
                     }),
                     &t);
    restore(label);
  }

  void on_exit() override { save(); }

 private:
  static WindowState current(GtkWindow* w) {
    WindowState s;
    const int scale = scale_of(w);
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(w, &width, &height);
    gtk_window_get_position(w, &x, &y);
    s.width = static_cast<std::uint32_t>(width * scale);
    s.height = static_cast<std::uint32_t>(height * scale);
    s.x = s.prev_x = x * scale;
    s.y = s.prev_y = y * scale;
    s.maximized = gtk_window_is_maximized(w);
    s.visible = gtk_widget_get_visible(GTK_WIDGET(w));
    GtkWidget* titlebar = gtk_window_get_titlebar(w);
    s.decorated = gtk_window_get_decorated(w) && (!titlebar || gtk_widget_get_visible(titlebar));
    return s;
  }

  // The size and position of a window that is neither maximized nor in full screen. GTK
  // takes the new size in after the configure event's handlers, so it is read on the next turn.
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
    auto* t = static_cast<Tracked*>(data);
    if (!t->pending) t->pending = g_idle_add(update_geometry, t);
    return FALSE;
  }

  static gboolean update_geometry(gpointer data) {
    auto* t = static_cast<Tracked*>(data);
    t->pending = 0;
    if (!t->window || t->state.maximized || t->state.fullscreen) return G_SOURCE_REMOVE;
    const WindowState now = current(t->window);
    t->before = t->state;
    t->state.width = now.width;
    t->state.height = now.height;
    t->state.x = t->state.prev_x = now.x;
    t->state.y = t->state.prev_y = now.y;
    return G_SOURCE_REMOVE;
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* t = static_cast<Tracked*>(data);
    const bool maximized = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    const bool fullscreen = e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    // Some window managers send the maximized size before the state: when the size kept last
    // fills the work area, it is that one, and the one before it is the window's own.
    if (((maximized && !t->state.maximized) || (fullscreen && !t->state.fullscreen)) && fills_work_area(*t)) {
      const WindowState keep = t->state;
      t->state = t->before;
      t->state.visible = keep.visible;
    }
    t->state.maximized = maximized;
    t->state.fullscreen = fullscreen;
    t->state.visible = !(e->new_window_state & GDK_WINDOW_STATE_WITHDRAWN);
    return FALSE;
  }

  std::filesystem::path file() const {
    Shell* shell = current_shell();
    if (!shell || !shell->folders().config) return {};
    return *shell->folders().config / kWindowStateFile;
  }

  void restore(const std::string& label) {
    auto it = tracked_.find(label);
    const auto path = file();
    if (it == tracked_.end() || !it->second.window || path.empty()) return;
    const WindowStates saved = read_window_states(path);
    auto entry = saved.find(label);
    if (entry == saved.end()) return;
    GtkWindow* w = it->second.window;
    const WindowState& s = entry->second;
    const int scale = scale_of(w);
    if ((flags_ & kSize) && s.width > 0 && s.height > 0) {
      const int width = static_cast<int>(s.width) / scale, height = static_cast<int>(s.height) / scale;
      gtk_window_set_default_size(w, width, height);
      if (gtk_widget_get_realized(GTK_WIDGET(w))) gtk_window_resize(w, width, height);
    }
    // A position off every monitor (one unplugged since) leaves the window centred.
    if ((flags_ & kPosition) && on_some_monitor(s.x, s.y, static_cast<int>(s.width), static_cast<int>(s.height))) {
      gtk_window_set_position(w, GTK_WIN_POS_NONE);
      gtk_window_move(w, s.x / scale, s.y / scale);
    }
    if ((flags_ & kMaximized) && s.maximized) gtk_window_maximize(w);
    it->second.state = current(w);
    it->second.state.width = s.width ? s.width : it->second.state.width;
    it->second.state.height = s.height ? s.height : it->second.state.height;
    it->second.before = it->second.state;
  }

  // Writes what the events left in the cache: the window may be going away as this runs.
  void save() {
    const auto path = file();
    if (path.empty()) return;
    WindowStates states = read_window_states(path);
    for (const auto& [label, t] : tracked_) states[label] = t.state;
    write_window_states(path, states);  // a failed write is not reported to anybody
  }

  unsigned flags_;
  std::map<std::string, Tracked> tracked_;
};

}  // namespace

std::unique_ptr<Plugin> make_window_state_plugin(unsigned flags) {
  return std::make_unique<WindowStatePlugin>(flags);
}

}  // namespace lumaret::shell
