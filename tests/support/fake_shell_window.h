/*
 * Stands in for a window without any GTK widget: a position or size request is recorded and then
 * applied to the stored rectangle, so later reads agree with it. Nothing here calls the listener;
 * a test does that itself to play a window event.
 */
#pragma once
// A window for tests: fixed geometry, and a record of the size and position requests it got.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/shell_app.h"

namespace lumaret::testing {

class FakeShellWindow : public ShellWindow {
 public:
  FakeShellWindow(std::string label, Rect client, double scale = 1) : label_(std::move(label)), client_(client), scale_(scale) {}

  std::string label() const override { return label_; }
  Rect client_rect() const override { return client_; }
  Point outer_position() const override { return {client_.x, client_.y}; }
  double scale_factor() const override { return scale_; }
  void set_position(Point p) override {
    positions.push_back(p);
    client_.x = p.x;
    client_.y = p.y;
  }
  void set_size(int width, int height) override {
    sizes.push_back({width, height});
    client_.width = width;
    client_.height = height;
  }
  void show(bool) override { visible_ = true; }
  void hide() override { visible_ = false; }
  bool is_visible() const override { return visible_; }
  GtkWidget* video_area() const override { return nullptr; }
  // One listener is kept, and a later call replaces it.
  void listen(std::function<void(WindowEvent)> listener) override { this->listener = std::move(listener); }

  // Changes the geometry as if from outside, so nothing is added to the recorded requests.
  void set_client(Rect client, double scale) {
    client_ = client;
    scale_ = scale;
  }

  std::vector<Point> positions;
  std::vector<std::pair<int, int>> sizes;
  std::function<void(WindowEvent)> listener;

 private:
  std::string label_;
  Rect client_;
  double scale_;
  bool visible_ = false;
};

}  // namespace lumaret::testing
