#pragma once
// The OpenGL side of the video surface; every member but request_frame runs on the UI thread.
// libmpv renders into one texture of a GL context made once for the whole run (its render
// context cannot move between GL contexts); the GtkGLArea of the window that hosts the video
// draws that texture, the other areas draw nothing. Textures are shared between GL areas of
// one toplevel, which is why the mini player is a layer of the main window.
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

 private:
  struct Area {
    VideoLayer* layer;
    std::string label;
    GtkWidget* widget;  // a GtkGLArea, referenced
    GLuint read_fbo = 0;  // reads the shared texture; framebuffers belong to one GL context
  };
  struct Frame {
    std::string host;
    Point offset;
    Size applied;
    bool visible = false;
  };

  VideoLayer(ShellApp& app, GdkGLContext* context);
  bool read_frame(Frame& frame) const;
  void draw_frame();
  bool ensure_texture(Size size);
  void render_into_texture();
  void queue_render(const std::string& label);
  void note_client_size(Area& area);
  void draw_area(Area& area);
  Size area_size(const Area& area) const;

  static gboolean on_render(GtkGLArea* widget, GdkGLContext* context, gpointer data);
  static void on_size(GtkWidget* widget, gpointer, gpointer data);
  static void on_unrealize(GtkWidget* widget, gpointer data);

  ShellApp& app_;
  PlayerState& state_;
  GdkGLContext* context_;
  std::map<std::string, std::unique_ptr<Area>, std::less<>> areas_;
  std::shared_ptr<mpv::MpvApi> api_;
  mpv_render_context* renderer_ = nullptr;
  GLuint texture_ = 0;
  GLuint fbo_ = 0;
  Size texture_size_{0, 0};
  GLsync fence_ = nullptr;
  bool has_frame_ = false;
  bool frame_waiting_ = false;  // libmpv has a new frame that no placed surface has rendered yet
  std::string last_host_;
  std::atomic<bool> frame_pending_{false};
  std::atomic<bool> refit_pending_{false};
};

}  // namespace lumaret::player
