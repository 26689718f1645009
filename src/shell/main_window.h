#pragma once
// The window "main": an undecorated, transparent toplevel with client-side shadow and resize
// edges, holding the video layer beneath the transparent page (and the mini player's layer).
#include <functional>
#include <list>
#include <memory>

#include "base/app_config.h"
#include "shell/host_window.h"
#include "shell/web_page.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkOverlay GtkOverlay;

namespace lumaret::shell {

class MainWindow final : public HostWindow {
 public:
  // Builds the window and its layers, hidden; loads nothing.
  MainWindow(Shell& shell, const WindowConfig& config);
  ~MainWindow() override;

  GtkWindow* gtk_window() const { return window_; }
  GtkOverlay* overlay() const { return overlay_; }
  bool destroyed() const { return window_ == nullptr; }
  // Called once the window is gone.
  void on_destroyed(std::function<void()> callback) { destroyed_callback_ = std::move(callback); }
  // Destroys the window at once, as a close that nothing can refuse.
  void destroy();

  // ShellWindow
  std::string label() const override { return label_; }
  Rect client_rect() const override;
  Point outer_position() const override;
  double scale_factor() const override;
  void set_position(Point p) override;
  void set_size(int width, int height) override;
  void show(bool activate) override;
  void hide() override;
  bool is_visible() const override;
  GtkWidget* video_area() const override { return video_; }
  void show_video_beneath(bool shown) override;
  void listen(std::function<void(WindowEvent)> listener) override { listener_ = std::move(listener); }

  // HostWindow
  WebPage& page() override { return *page_; }
  bool is_toplevel() const override { return true; }
  void focus() override;
  void close() override;
  void minimize() override;
  void maximize() override;
  void unmaximize() override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_focused() const override;
  bool is_fullscreen() const override;
  void set_fullscreen(bool value, std::function<void(bool)> done) override;
  bool start_dragging() override;
  std::string title() const override;
  void set_title(const std::string& title) override;
  Rect outer_rect() const override;

 private:
  struct Press {
    bool down = false;
    unsigned button = 0;
    int x_root = 0;
    int y_root = 0;
    unsigned time = 0;
  };
  struct FullscreenWait {
    bool target;
    std::function<void(bool)> done;
    unsigned timer = 0;
  };

  void notify(WindowEvent event);
  void settle_fullscreen_waits();

  Shell& shell_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
  GtkWidget* video_ = nullptr;
  std::unique_ptr<WebPage> page_;
  std::function<void(WindowEvent)> listener_;
  std::function<void()> destroyed_callback_;
  Press press_;
  Rect last_client_{};
  unsigned state_ = 0;  // GdkWindowState bits
  std::list<FullscreenWait> fullscreen_waits_;
};

}  // namespace lumaret::shell
