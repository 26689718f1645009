#pragma once
// The window "mini": the mini player's layer inside the main window (its own video area and
// page). Its geometry is given in screen coordinates like the main window's, physical pixels;
// the layer itself always lies within the main window's client area and moves with it.
#include <memory>

#include "shell/host_window.h"
#include "shell/web_page.h"

namespace lumaret::shell {

class MainWindow;

class MiniLayer final : public HostWindow {
 public:
  // Adds the hidden layer to the main window's overlay.
  MiniLayer(Shell& shell, MainWindow& main);
  ~MiniLayer() override;

  std::string label() const override { return "mini"; }
  Rect client_rect() const override;
  Point outer_position() const override;
  double scale_factor() const override;
  void set_position(Point p) override;
  void set_size(int width, int height) override;
  // Shown without ever taking the keyboard focus.
  void show(bool activate) override;
  void load_page() override;
  void hide() override;
  bool is_visible() const override;
  GtkWidget* video_area() const override { return video_; }

  WebPage& page() override { return *page_; }
  bool is_toplevel() const override { return false; }
  void close() override { hide(); }

 private:
  friend struct MiniLayerAccess;
  Shell& shell_;
  MainWindow& main_;
  GtkWidget* frame_ = nullptr;
  GtkWidget* video_ = nullptr;
  std::unique_ptr<WebPage> page_;
  Rect relative_{0, 0, 1, 1};  // inside the main window's client area, physical pixels
};

}  // namespace lumaret::shell
