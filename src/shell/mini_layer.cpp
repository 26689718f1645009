/*
 * Lays a second page and video area over the main window's content as one child of its overlay.
 * The place is kept in relative_, measured from the main client area's corner; the setters only
 * store it and queue a resize, after which the overlay asks position() where the frame goes.
 * Screen coordinates are worked out on demand from the main window's current rectangle, so the
 * layer follows a move without being told.
 */
#include "shell/mini_layer.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "shell/main_window.h"
#include "shell/shell.h"
#include "shell/video_area.h"

namespace lumaret::shell {

struct MiniLayerAccess {
  // Places the layer where its relative rectangle says, in the overlay's logical pixels.
  static gboolean position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
    auto* self = static_cast<MiniLayer*>(data);
    // FALSE leaves the overlay's other children, such as the main page, to GTK's default
    // placement.
    if (widget != self->frame_) return FALSE;
    const double scale = self->scale_factor();
    // Halves round away from zero: 25 at scale 2 is 12.5 and gives 13.
    allocation->x = static_cast<int>(std::lround(self->relative_.x / scale));
    allocation->y = static_cast<int>(std::lround(self->relative_.y / scale));
    allocation->width = std::max(1, static_cast<int>(std::lround(self->relative_.width / scale)));
    allocation->height = std::max(1, static_cast<int>(std::lround(self->relative_.height / scale)));
    return TRUE;
  }
};

MiniLayer::MiniLayer(Shell& shell, MainWindow& main) : shell_(shell), main_(main) {
  frame_ = gtk_overlay_new();
  video_ = add_video_area(GTK_OVERLAY(frame_), shell.options().video_test_color);
  // In the main page's web process: a process of its own cost about a second of CPU to start,
  // spent in the middle of the first playback.
  page_ = std::make_unique<WebPage>(shell, "mini", false, main.page().view());
  gtk_overlay_add_overlay(GTK_OVERLAY(frame_), page_->widget());
  gtk_widget_show(page_->widget());
  // Keeps a show_all on the main window from revealing the layer; it appears through show().
  gtk_widget_set_no_show_all(frame_, TRUE);
  gtk_overlay_add_overlay(main.overlay(), frame_);
  g_signal_connect(main.overlay(), "get-child-position", G_CALLBACK(MiniLayerAccess::position), this);
  g_signal_connect(page_->widget(), "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle* a, gpointer data) {
                     auto* self = static_cast<MiniLayer*>(data);
                     const int scale = static_cast<int>(self->scale_factor());
                     self->page_->dispatch("window-resized", OrderedJson{{"width", a->width * scale}, {"height", a->height * scale}});
                   }),
                   this);
}

MiniLayer::~MiniLayer() = default;

double MiniLayer::scale_factor() const { return main_.scale_factor(); }

Rect MiniLayer::client_rect() const {
  const Rect main = main_.client_rect();
  return {main.x + relative_.x, main.y + relative_.y, relative_.width, relative_.height};
}

Point MiniLayer::outer_position() const {
  const Rect r = client_rect();
  return {r.x, r.y};
}

void MiniLayer::set_position(Point p) {
  const Rect main = main_.client_rect();
  // With the main area at 300, screen position 500 is stored as 200 and stays 200 when the window
  // moves.
  relative_.x = p.x - main.x;
  relative_.y = p.y - main.y;
  // The new layout makes the overlay emit get-child-position, which is where the stored rectangle
  // takes effect.
  if (!main_.destroyed()) gtk_widget_queue_resize(GTK_WIDGET(main_.overlay()));
}

void MiniLayer::set_size(int width, int height) {
  relative_.width = std::max(1, width);
  relative_.height = std::max(1, height);
  if (!main_.destroyed()) gtk_widget_queue_resize(GTK_WIDGET(main_.overlay()));
}

void MiniLayer::load_page() {
  // Lets show() call this each time without loading the page again.
  if (!page_->requested()) page_->load("mini.html");
}

void MiniLayer::show(bool) {
  if (main_.destroyed()) return;
  load_page();
  gtk_widget_show(frame_);
}

void MiniLayer::hide() {
  if (!main_.destroyed()) gtk_widget_hide(frame_);
}

bool MiniLayer::is_visible() const { return !main_.destroyed() && gtk_widget_get_visible(frame_); }

}  // namespace lumaret::shell
