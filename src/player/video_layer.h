#pragma once
// The drawing side of the video surface; every member but request_frame runs on the UI thread.
// Each new frame lands in one cairo image that the drawing area of the window hosting the video
// paints beneath the page; the other areas paint black. GTK 3 thus paints the window with cairo
// as it does without video: a GL area would have it paint the whole window through OpenGL and
// upload the page as a texture on every frame.
// With a hardware OpenGL, libmpv renders into a texture of a GL context made once for the whole
// run, on a window of its own that is never shown (its render context cannot move between GL
// contexts), and the frame is read back into the image. On a software rasterizer libmpv's
// software renderer writes the image itself: its converter and scaler cost a fraction of the same
// work done by shaders on the CPU, which is also why the mpv command line leaves its GPU renderer
// there.
#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "base/shell_app.h"
#include "player/video_surface.h"

typedef struct mpv_render_context mpv_render_context;

namespace lumaret::mpv {
class MpvApi;
}

namespace lumaret::player {

struct PlayerState;

inline constexpr const char* kOpenGlUnavailable = "OpenGL is unavailable: ";

struct HostReady {
  std::string error;  // "" when the window's video area can show the video
  Size client;        // its client size, physical pixels
};

class VideoLayer : public std::enable_shared_from_this<VideoLayer> {
 public:
  // Makes the GL context on the video area of the window with the label. The layer is
  // released on the UI thread whichever thread drops it last.
  static std::variant<std::shared_ptr<VideoLayer>, std::string> create(ShellApp& app, const std::string& label);
  ~VideoLayer();

  // Readies the window's video area to draw the video.
  HostReady prepare_host(const std::string& label);
  // Creates libmpv's render context with the layer's GL context current; "" or the failure
  // text. Must happen before the player is initialized.
  std::string attach_renderer(std::shared_ptr<mpv::MpvApi> api);
  // Frees the render context; required before the player it belongs to is destroyed.
  void detach_renderer();

  // Any thread: on the UI thread, render libmpv's newest frame (again, at a new size) and redraw.
  void request_frame();
  // Any thread: whether libmpv's software renderer draws the video, which runs no GLSL shaders.
  bool draws_in_software() const { return context_ == nullptr; }

 private:
  struct Area {
    VideoLayer* layer;
    std::string label;
    GtkWidget* widget;  // a drawing area, referenced
  };
  struct Frame {
    std::string host;
    Point offset;
    Size applied;
    bool visible = false;
  };

  // Both null when libmpv renders in software.
  VideoLayer(ShellApp& app, GdkWindow* offscreen, GdkGLContext* context);
  bool read_frame(Frame& frame) const;
  void draw_frame();
  bool ensure_target(Size size);
  cairo_surface_t* frame_image(Size size) const;
  void render_frame();
  void queue_render(const std::string& label);
  void note_client_size(Area& area);
  void read_back();
  void draw_area(Area& area, cairo_t* cr);
  Size area_size(const Area& area) const;

  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer data);
  static void on_size(GtkWidget* widget, gpointer, gpointer data);

  ShellApp& app_;
  PlayerState& state_;
  GdkWindow* const offscreen_;  // never shown; holds the GL context
  GdkGLContext* const context_;
  cairo_surface_t* image_ = nullptr;  // the newest frame
  std::map<std::string, std::unique_ptr<Area>, std::less<>> areas_;
  std::shared_ptr<mpv::MpvApi> api_;
  mpv_render_context* renderer_ = nullptr;
  GLuint texture_ = 0;
  GLuint fbo_ = 0;
  Size frame_size_{0, 0};  // of the image and the texture
  bool has_frame_ = false;
  bool frame_waiting_ = false;  // libmpv has a new frame that no placed surface has rendered yet
  std::string last_host_;
  std::atomic<bool> frame_pending_{false};
  std::atomic<bool> refit_pending_{false};
};

}  // namespace lumaret::player
