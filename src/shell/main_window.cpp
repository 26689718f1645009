/*
 * Builds the GTK toplevel that holds a page and a video area in one overlay, and turns GTK signals
 * into WindowEvents for a single listener. The geometry methods speak physical pixels, so GTK's
 * logical values are multiplied by the scale factor on the way out and divided by it on the way
 * in. The destroy signal clears window_, which the methods test before they touch the GTK window,
 * so later calls do nothing or give an empty answer. Full-screen changes are asynchronous: a
 * request waits in a list until a state event, a timer or the destroy signal answers it.
 */
#include "shell/main_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "shell/ready_probe.h"
#include "shell/shell.h"
#include "shell/video_area.h"

namespace lumaret::shell {
namespace {

// How long a full-screen request may take before its caller is told it did not happen.
constexpr unsigned kFullscreenWaitMs = 3000;

// Without a compositing manager GTK cannot draw the window's shadow and frames the window with
// the theme's resize border instead (light in Adwaita). That border keeps the resize edges but
// takes the page's background colour, so no light frame shows around the page. With a compositor
// the window has no "solid-csd" class and keeps the theme's shadow.
constexpr const char* kSolidFrameCss =
    ".solid-csd decoration { background-color: #090a0c; border-color: #090a0c; box-shadow: none; }";

void darken_solid_frame(GtkWindow* window) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kSolidFrameCss, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context holds its own reference to the provider, so the local one can go.
  g_object_unref(css);
}

}  // namespace

MainWindow::MainWindow(Shell& shell, const WindowConfig& config) : shell_(shell), label_(config.label) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  gtk_window_set_resizable(window_, config.resizable);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

  // The visual has to be chosen before the window is realized. Without an RGBA visual the window
  // keeps the default one. App-paintable stops GTK from painting the theme's background behind the
  // page.
  if (config.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window_)))) {
      gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  }
  if (!config.decorations) {
    if (config.shadow) {
      // An empty, hidden title bar: GTK draws the window's own shadow and resize edges but
      // no title bar, and the window manager adds no frame.
      GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      gtk_widget_set_no_show_all(titlebar, TRUE);
      gtk_window_set_titlebar(window_, titlebar);
      darken_solid_frame(window_);
    } else {
      gtk_window_set_decorated(window_, FALSE);
    }
  }

  overlay_ = GTK_OVERLAY(gtk_overlay_new());
  video_ = add_video_area(overlay_, shell.options().video_test_color);
  page_ = std::make_unique<WebPage>(shell, label_, true);
  page_->composite_on_gpu(false);
  gtk_overlay_add_overlay(overlay_, page_->widget());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(overlay_));
  // The children are shown now while the toplevel stays hidden, so show() only has to show the
  // window itself.
  gtk_widget_show(page_->widget());
  gtk_widget_show(GTK_WIDGET(overlay_));

  if (std::getenv(kReportReadyVariable)) report_ready_when_drawn(GTK_WIDGET(window_), page_->view());

  // Remember the press of a mouse button on the page, for a drag the page then asks for.
  auto on_button = +[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
    auto* press = static_cast<Press*>(data);
    // Double and triple clicks arrive here with event types of their own and leave the stored
    // press as it is.
    if (e->type == GDK_BUTTON_PRESS) {
      *press = {true, e->button, static_cast<int>(e->x_root), static_cast<int>(e->y_root), e->time};
    } else if (e->type == GDK_BUTTON_RELEASE) {
      press->down = false;
    }
    // FALSE lets the event go on to the page; it is only noted here.
    return FALSE;
  };
  g_signal_connect(page_->widget(), "button-press-event", G_CALLBACK(on_button), &press_);
  g_signal_connect(page_->widget(), "button-release-event", G_CALLBACK(on_button), &press_);

  // Same-document navigations (the page's own routes) start no load and are not reported.
  g_signal_connect(page_->view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_STARTED) static_cast<MainWindow*>(data)->notify(WindowEvent::kPageReplaced);
                   }),
                   this);
  // A web process that ends takes its page with it, so the listener hears the same event as for a
  // new load.
  g_signal_connect(page_->view(), "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                     static_cast<MainWindow*>(data)->notify(WindowEvent::kPageReplaced);
                   }),
                   this);
  // Reports a new size, and a move that comes with it. An overlay of 800 by 600 at scale 2 is sent
  // to the page as 1600 by 1200.
  g_signal_connect(overlay_, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     const Rect now = self->client_rect();
                     const bool resized = now.width != self->last_client_.width || now.height != self->last_client_.height;
                     const bool moved = now.x != self->last_client_.x || now.y != self->last_client_.y;
                     // Stored before anyone is told, so that an allocation caused by a listener is
                     // compared with the new rectangle and not reported twice.
                     self->last_client_ = now;
                     if (resized) {
                       self->notify(WindowEvent::kResized);
                       self->page_->dispatch("window-resized", OrderedJson{{"width", now.width}, {"height", now.height}});
                     }
                     if (moved) self->notify(WindowEvent::kMoved);
                   }),
                   this);
  // A plain move changes no allocation, so it is caught here. Only x and y are stored: storing the
  // size as well would hide a resize from the size-allocate handler above.
  g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<MainWindow*>(data);
                     const Rect now = self->client_rect();
                     if (now.x != self->last_client_.x || now.y != self->last_client_.y) {
                       self->last_client_.x = now.x;
                       self->last_client_.y = now.y;
                       self->notify(WindowEvent::kMoved);
                     }
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     static_cast<MainWindow*>(data)->notify(WindowEvent::kScaleChanged);
                   }),
                   this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     // The new bits must be in place first, because settle_fullscreen_waits()
                     // reads them through is_fullscreen().
                     self->state_ = e->new_window_state;
                     self->settle_fullscreen_waits();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     // Cleared before the callbacks run, so they find the window gone. One that
                     // asks for full screen again is refused at once and adds nothing to the list
                     // being walked.
                     self->window_ = nullptr;
                     for (auto& wait : self->fullscreen_waits_) {
                       // The timer holds a bare pointer to this object and would otherwise still
                       // fire after the window is gone.
                       g_source_remove(wait.timer);
                       wait.done(false);
                     }
                     self->fullscreen_waits_.clear();
                     if (self->destroyed_callback_) self->destroyed_callback_();
                   }),
                   this);
}

MainWindow::~MainWindow() = default;

void MainWindow::notify(WindowEvent event) {
  if (listener_) listener_(event);
}

double MainWindow::scale_factor() const {
  // 1 and not 0 once the window is gone, since the mini layer divides by this value.
  return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1;
}

// Adds the overlay's offset inside the toplevel to the origin of the GDK window, which leaves out
// the shadow or border around the content, and then scales. Origin 100, offset 20 and scale 2 give
// x = 240. Before the window is realized there is no GDK window and the origin counts as 0.
Rect MainWindow::client_rect() const {
  if (!window_) return {};
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int ox = 0, oy = 0, tx = 0, ty = 0;
  if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_get_origin(w, &ox, &oy);
  gtk_widget_translate_coordinates(GTK_WIDGET(overlay_), GTK_WIDGET(window_), 0, 0, &tx, &ty);
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(overlay_), &a);
  return {(ox + tx) * scale, (oy + ty) * scale, a.width * scale, a.height * scale};
}

Point MainWindow::outer_position() const {
  if (!window_) return {};
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return {x * scale, y * scale};
}

Rect MainWindow::outer_rect() const {
  if (!window_) return {};
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  const Point p = outer_position();
  return {p.x, p.y, w * scale, h * scale};
}

void MainWindow::set_position(Point p) {
  if (!window_) return;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // Whole-number division drops the remainder: at scale 2, 101 becomes 50, which is 100 in
  // physical pixels.
  gtk_window_move(window_, p.x / scale, p.y / scale);
}

void MainWindow::set_size(int width, int height) {
  if (!window_) return;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // GTK needs sizes of at least 1, and a width of 1 at scale 2 would divide down to 0.
  gtk_window_resize(window_, std::max(1, width / scale), std::max(1, height / scale));
}

void MainWindow::show(bool activate) {
  if (!window_) return;
  // GTK reads this when the window is mapped, so it must be set before the show; a window already
  // on screen is not affected.
  gtk_window_set_focus_on_map(window_, activate);
  gtk_widget_show(GTK_WIDGET(window_));
}

void MainWindow::hide() {
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

bool MainWindow::is_visible() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

void MainWindow::focus() {
  if (!window_) return;
  gtk_window_present(window_);
  // Presenting activates the toplevel only; the keyboard focus still has to be put on the page.
  gtk_widget_grab_focus(page_->widget());
}

void MainWindow::close() {
  // Works like the close button: a delete-event handler can refuse it, which destroy() gives no
  // chance to do.
  if (window_) gtk_window_close(window_);
}

void MainWindow::destroy() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::minimize() {
  if (window_) gtk_window_iconify(window_);
}

void MainWindow::maximize() {
  if (window_) gtk_window_maximize(window_);
}

void MainWindow::unmaximize() {
  if (window_) gtk_window_unmaximize(window_);
}

bool MainWindow::is_maximized() const { return window_ && gtk_window_is_maximized(window_); }
// Read from the last window-state-event, as is_fullscreen() is, so a request shows up here only
// once that event has arrived.
bool MainWindow::is_minimized() const { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
bool MainWindow::is_focused() const { return window_ && gtk_window_is_active(window_); }
bool MainWindow::is_fullscreen() const { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }

// Answers at once when the window is gone or already in the wanted state. Otherwise the request is
// queued and done gets true from a matching state event, or false from the timer or the window's
// destruction. Whichever comes first removes the entry, so done is called once.
void MainWindow::set_fullscreen(bool value, std::function<void(bool)> done) {
  if (!window_) return done(false);
  if (is_fullscreen() == value) return done(true);
  // Queued before GTK is asked, so that the state event finds the wait. A list keeps this
  // reference valid while the timer is filled in.
  auto& wait = fullscreen_waits_.emplace_back(FullscreenWait{value, std::move(done)});
  wait.timer = g_timeout_add(kFullscreenWaitMs, +[](gpointer data) -> gboolean {
    auto* self = static_cast<MainWindow*>(data);
    // The oldest wait is the one whose time ran out first.
    for (auto it = self->fullscreen_waits_.begin(); it != self->fullscreen_waits_.end(); ++it) {
      auto done = std::move(it->done);
      // Erased before done runs, because the callback may call set_fullscreen() and add to this
      // list. The erase also invalidates the iterator, so the loop has to end here.
      self->fullscreen_waits_.erase(it);
      done(false);
      break;
    }
    // Ends this timer by itself; its entry is already gone, so nobody removes the source a second
    // time.
    return G_SOURCE_REMOVE;
  }, this);
  if (value) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
}

// Waits for the other state stay queued for a later event or their own timers. With one wait for
// true and one for false, entering full screen answers the first and passes over the second.
void MainWindow::settle_fullscreen_waits() {
  for (auto it = fullscreen_waits_.begin(); it != fullscreen_waits_.end();) {
    if (it->target != is_fullscreen()) {
      ++it;
      continue;
    }
    g_source_remove(it->timer);
    // Moved out and erased first, so the callback runs when its entry is no longer in the list.
    auto done = std::move(it->done);
    it = fullscreen_waits_.erase(it);
    done(true);
  }
}

bool MainWindow::start_dragging() {
  if (!window_ || !press_.down) return false;
  // Each press starts at most one drag. The window manager takes over the pointer, so the release
  // may not reach the handler that would clear this.
  press_.down = false;
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_.button), press_.x_root, press_.y_root, press_.time);
  return true;
}

std::string MainWindow::title() const {
  const char* t = window_ ? gtk_window_get_title(window_) : nullptr;
  return t ? t : "";
}

void MainWindow::set_title(const std::string& title) {
  if (window_) gtk_window_set_title(window_, title.c_str());
}

void MainWindow::show_video_beneath(bool shown) { page_->composite_on_gpu(shown); }

}  // namespace lumaret::shell
