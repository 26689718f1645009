/*
 * Builds a real GTK window on an X11 screen, with a video area, an optional web page over it and
 * an optional mini layer on top, so tests can check what is drawn. The thread that constructs it
 * is the UI thread. GTK moves forward only while that thread runs the main loop, which pump does
 * until a condition holds; other threads hand work in through post_to_ui or run_on_ui. Events are
 * recorded under a mutex for the test to read.
 */
#include "support/gtk_test_shell.h"

#include <webkit2/webkit2.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "shell/video_area.h"
#include "support/private_services.h"

namespace lumaret::testing {

// The main window: a GtkOverlay holding the video area, the page and the mini layer.
class GtkTestShell::Main : public ShellWindow {
 public:
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;
  GtkWidget* area = nullptr;

  std::string label() const override { return "main"; }
  Rect client_rect() const override {
    int x = 0, y = 0;
    // There is no GdkWindow until the widget is realized; the origin then stays at 0, 0.
    if (GdkWindow* w = gtk_widget_get_window(overlay)) gdk_window_get_origin(w, &x, &y);
    // GTK measures in units that the scale turns into device pixels: at scale 2 a width of 600 is
    // reported as 1200.
    const int s = gtk_widget_get_scale_factor(overlay);
    return {x * s, y * s, gtk_widget_get_allocated_width(overlay) * s, gtk_widget_get_allocated_height(overlay) * s};
  }
  Point outer_position() const override {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window), &x, &y);
    return {x, y};
  }
  double scale_factor() const override { return gtk_widget_get_scale_factor(window); }
  void set_position(Point p) override { gtk_window_move(GTK_WINDOW(window), p.x, p.y); }
  void set_size(int width, int height) override { gtk_window_resize(GTK_WINDOW(window), width, height); }
  void show(bool) override { gtk_widget_show(window); }
  void hide() override { gtk_widget_hide(window); }
  bool is_visible() const override { return gtk_widget_get_visible(window); }
  GtkWidget* video_area() const override { return area; }
};

// The mini layer: placed in the main window's client area; its geometry is in screen
// coordinates like the main window's, as in the program's shell.
class GtkTestShell::Mini : public ShellWindow {
 public:
  GtkWidget* frame = nullptr;
  GtkWidget* area = nullptr;
  GtkWidget* host = nullptr;  // the main window's overlay
  std::shared_ptr<Main> main;
  Rect rect{0, 0, 440, 248};  // relative to the main window's client area

  std::string label() const override { return "mini"; }
  Rect client_rect() const override {
    // Worked out from the main window at each call, so the layer's screen position follows when
    // that window moves.
    const Rect m = main->client_rect();
    return {m.x + rect.x, m.y + rect.y, rect.width, rect.height};
  }
  Point outer_position() const override {
    const Rect r = client_rect();
    return {r.x, r.y};
  }
  double scale_factor() const override { return gtk_widget_get_scale_factor(host); }
  void set_position(Point p) override {
    const Rect m = main->client_rect();
    // Takes the main window's origin off again: with that window at 100, a request for 130 is
    // stored as 30.
    rect.x = p.x - m.x;
    rect.y = p.y - m.y;
    // Makes the overlay lay out its children again, which is when it asks place for the new
    // rectangle.
    gtk_widget_queue_resize(host);
  }
  void set_size(int width, int height) override {
    rect.width = width;
    rect.height = height;
    gtk_widget_queue_resize(host);
  }
  void show(bool) override { gtk_widget_show_all(frame); }
  void hide() override { gtk_widget_hide(frame); }
  bool is_visible() const override { return gtk_widget_get_visible(frame); }
  GtkWidget* video_area() const override { return area; }
  void load_page() override { ++page_loads; }
  int page_loads = 0;

  static gboolean place(GtkOverlay*, GtkWidget* child, GdkRectangle* out, gpointer data) {
    auto* self = static_cast<Mini*>(data);
    // FALSE leaves the other children, such as the page, to the overlay's own placement.
    if (child != self->frame) return FALSE;
    // The stored rectangle is in device pixels and GTK wants its own units, so 440 becomes 220 at
    // scale 2.
    const int s = gtk_widget_get_scale_factor(self->host);
    *out = {self->rect.x / s, self->rect.y / s, self->rect.width / s, self->rect.height / s};
    return TRUE;
  }
};

std::filesystem::path process_test_root(const std::string& prefix) {
  // Both live as long as the process, so a second call with the same prefix gets the folder made
  // by the first.
  static std::mutex lock;
  static std::map<std::string, std::filesystem::path> made;
  std::lock_guard hold(lock);
  auto& root = made[prefix];
  if (root.empty()) {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the Xs in the string itself. The folder is stored after it succeeds, so a
    // failed call leaves the entry empty and the next one tries again.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a test folder under " + ::testing::TempDir());
    root = pattern;
  }
  return root;
}

GtkTestShell::GtkTestShell(const std::filesystem::path& root, GtkTestShellOptions options)
    : ui_thread_(std::this_thread::get_id()) {
  // The resource folder is created here; the others are just named.
  std::filesystem::create_directories(root / "resource");
  folders_.data = root / "data";
  folders_.config = root / "config";
  folders_.cache = root / "cache";
  folders_.log = root / "logs";
  folders_.resource = root / "resource";

  // Its pixels are read from the screen: no other test's window may lie over it.
  if (!gdk_display_get_default()) use_private_screen();
  // Has to come before gtk_init, which opens the display and so settles the backend.
  gdk_set_allowed_backends("x11");
  gtk_init(nullptr, nullptr);

  main_ = std::make_shared<Main>();
  main_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(main_->window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(main_->window), options.width, options.height);
  gtk_window_move(GTK_WINDOW(main_->window), 0, 0);
  main_->overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(main_->window), main_->overlay);
  // Added before the page and the mini layer, because later overlays are drawn over earlier ones.
  main_->area = shell::add_video_area(GTK_OVERLAY(main_->overlay), std::nullopt);
  if (!options.page_html.empty()) {
    page_ = webkit_web_view_new();
    // A fully transparent page background lets the video area below show through.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(page_), &clear);
    // Connected before the load begins, so its end cannot be missed. The plus sign turns the
    // lambda into a plain function pointer, which cannot capture, so the shell is passed as the
    // signal's data.
    g_signal_connect(page_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkTestShell*>(self)->page_loaded_ = true;
                     }),
                     this);
    gtk_overlay_add_overlay(GTK_OVERLAY(main_->overlay), page_);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(page_), options.page_html.c_str(), "about:blank");
  }
  windows_["main"] = main_;
  if (options.with_mini) {
    auto mini = std::make_shared<Mini>();
    mini->host = main_->overlay;
    mini->main = main_;
    mini->frame = gtk_overlay_new();
    mini->area = shell::add_video_area(GTK_OVERLAY(mini->frame), std::nullopt);
    gtk_overlay_add_overlay(GTK_OVERLAY(main_->overlay), mini->frame);
    g_signal_connect(main_->overlay, "get-child-position", G_CALLBACK(Mini::place), mini.get());
    windows_["mini"] = mini;
  }
  gtk_widget_show_all(main_->window);
  // gtk_widget_show_all has just shown the mini layer as well, so it is hidden again to start out
  // of sight.
  if (auto mini = windows_.find("mini"); mini != windows_.end()) mini->second->hide();
  // The size is given by the main loop some time after showing, and geometry read before that
  // would be wrong.
  pump([&] { return gtk_widget_get_allocated_width(main_->overlay) == options.width; });
}

// Destroying the top window destroys the widgets inside it too.
GtkTestShell::~GtkTestShell() { gtk_widget_destroy(main_->window); }

void GtkTestShell::emit(std::string_view event, const OrderedJson& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({"", std::string(event), payload, payload.dump()});
}

void GtkTestShell::emit_to(std::string_view label, std::string_view event, const OrderedJson& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(label), std::string(event), payload, payload.dump()});
}

std::vector<Event> GtkTestShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::shared_ptr<ShellWindow> GtkTestShell::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void GtkTestShell::forget_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

int GtkTestShell::mini_page_loads() const {
  std::lock_guard lock(mutex_);
  auto mini = windows_.find("mini");
  // The cast holds because the constructor stores nothing but a Mini under this name.
  return mini == windows_.end() ? 0 : static_cast<const Mini&>(*mini->second).page_loads;
}

void GtkTestShell::post_to_ui(std::function<void()> work) {
  // At this priority the work runs ahead of GTK's own resizing and redrawing, which wait at lower
  // ones. The function lives on the heap until the source is removed, when the last callback
  // deletes it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkTestShell::run_on_ui(std::function<void()> work) {
  // Waiting here on the UI thread would block the loop that has to run the work.
  if (on_ui_thread()) {
    work();
    return;
  }
  std::promise<void> done;
  // Capturing by reference is enough, as the caller stays in this function until the work has run.
  post_to_ui([&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

bool GtkTestShell::pump(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the time, so one that already holds gives true even with no
  // time left.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The loop is asked not to block, so the condition and deadline are looked at again every few
    // milliseconds even when no event comes.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void GtkTestShell::pump_for(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The limit is one second past the goal, so the pump normally ends by reaching the goal.
  pump([&] { return std::chrono::steady_clock::now() >= until; }, seconds + 1);
}

bool GtkTestShell::wait_for_page() {
  // Also false for a shell built without a page, once the time is up.
  if (!pump([&] { return page_loaded_; })) return false;
  pump_for(0.5);  // a few frames for the web process to hand over its first paint
  return true;
}

GtkTestShell::Rgb GtkTestShell::pixel(int x, int y) {
  const Rect client = main_->client_rect();
  // Reads the root window and not the widget, so the result is what the screen shows after all
  // layers are drawn.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), client.x + x, client.y + y, 1, 1);
  // No colour has a negative part, so -1 marks a failed read.
  if (!shot) return {-1, -1, -1};
  const guchar* p = gdk_pixbuf_get_pixels(shot);
  Rgb rgb{p[0], p[1], p[2]};
  // The three bytes were copied out first, since p points into the picture being released.
  g_object_unref(shot);
  return rgb;
}

}  // namespace lumaret::testing
