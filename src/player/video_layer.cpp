#include "player/video_layer.h"

#include <epoxy/glx.h>
#include <gdk/gdkx.h>
#include <mpv/render_gl.h>

#include "mpv/mpv_api.h"
#include "player/player_commands.h"
#include "player/player_state.h"

namespace lumaret::player {
namespace {

void* gl_proc_address(void*, const char* name) {
  return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

std::string unavailable(const GError* error) {
  return std::string(kOpenGlUnavailable) + (error && error->message ? error->message : "unknown error");
}

// The update callback's target outlives every render context it was given to: libmpv may call
// it from its own threads until the context is freed. It only asks for a frame.
void on_mpv_update(void* data) {
  if (auto layer = static_cast<std::weak_ptr<VideoLayer>*>(data)->lock()) layer->request_frame();
}

}  // namespace

VideoLayer::VideoLayer(ShellApp& app, GdkGLContext* context)
    : app_(app), state_(app.state<PlayerState>()), context_(context) {}

std::variant<std::shared_ptr<VideoLayer>, std::string> VideoLayer::create(ShellApp& app, const std::string& label) {
  auto window = app.window(label);
  GtkWidget* area = window ? window->video_area() : nullptr;
  if (!area) return std::string(kOpenGlUnavailable) + "the window has no video layer";
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(area))) {
    return std::string(kOpenGlUnavailable) + "video needs an X11 display";
  }
  gtk_widget_realize(area);
  if (const GError* error = gtk_gl_area_get_error(GTK_GL_AREA(area))) return unavailable(error);
  gtk_widget_set_child_visible(area, TRUE);
  GdkWindow* gdk_window = gtk_widget_get_window(area);
  if (!gdk_window) return std::string(kOpenGlUnavailable) + "the window is not realized";
  GError* error = nullptr;
  GdkGLContext* context = gdk_window_create_gl_context(gdk_window, &error);
  if (context && !gdk_gl_context_realize(context, &error)) g_clear_object(&context);
  if (!context) {
    std::string text = unavailable(error);
    g_clear_error(&error);
    return text;
  }
  ShellApp* owner = &app;
  return std::shared_ptr<VideoLayer>(new VideoLayer(app, context), [owner](VideoLayer* layer) {
    if (owner->on_ui_thread()) {
      delete layer;
    } else {
      owner->post_to_ui([layer] { delete layer; });
    }
  });
}

VideoLayer::~VideoLayer() {
  for (auto& [label, area] : areas_) {
    g_signal_handlers_disconnect_by_data(area->widget, area.get());
    if (area->read_fbo && gtk_widget_get_realized(area->widget)) {
      gtk_gl_area_make_current(GTK_GL_AREA(area->widget));
      glDeleteFramebuffers(1, &area->read_fbo);
    }
    g_object_unref(area->widget);
  }
  detach_renderer();
  gdk_gl_context_make_current(context_);
  if (fence_) glDeleteSync(fence_);
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (texture_) glDeleteTextures(1, &texture_);
  gdk_gl_context_clear_current();
  g_object_unref(context_);
}

HostReady VideoLayer::prepare_host(const std::string& label) {
  auto it = areas_.find(label);
  if (it != areas_.end()) return {"", area_size(*it->second)};
  auto window = app_.window(label);
  GtkWidget* widget = window ? window->video_area() : nullptr;
  if (!widget) return {std::string(kOpenGlUnavailable) + "the window " + label + " has no video layer", {}};
  gtk_widget_realize(widget);
  if (const GError* error = gtk_gl_area_get_error(GTK_GL_AREA(widget))) return {unavailable(error), {}};
  gtk_widget_set_child_visible(widget, TRUE);
  auto area = std::make_unique<Area>(Area{this, label, GTK_WIDGET(g_object_ref(widget))});
  g_signal_connect(widget, "render", G_CALLBACK(on_render), area.get());
  g_signal_connect(widget, "size-allocate", G_CALLBACK(on_size), area.get());
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_size), area.get());
  g_signal_connect(widget, "unrealize", G_CALLBACK(on_unrealize), area.get());
  const Size size = area_size(*area);
  areas_.emplace(label, std::move(area));
  return {"", size};
}

std::string VideoLayer::attach_renderer(std::shared_ptr<mpv::MpvApi> api) {
  gdk_gl_context_make_current(context_);
  mpv_opengl_init_params gl{gl_proc_address, nullptr};
  // Advanced control lets libmpv run its renderer's queries here ("vo-passes" for the upscaling
  // self-check); it waits for them, so every update callback is answered in draw_frame, and the
  // UI thread never waits for the player.
  int advanced = 1;
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
      {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
      {MPV_RENDER_PARAM_X11_DISPLAY, gdk_x11_display_get_xdisplay(gdk_display_get_default())},
      {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  mpv_render_context* renderer = nullptr;
  const int status = api->entry().render_context_create(&renderer, api->player(), params);
  if (status < 0) return std::string(kOpenGlUnavailable) + api->error_text(status);
  renderer_ = renderer;
  api_ = std::move(api);
  api_->entry().render_context_set_update_callback(renderer_, on_mpv_update,
                                                   new std::weak_ptr<VideoLayer>(weak_from_this()));
  return "";
}

void VideoLayer::detach_renderer() {
  if (!renderer_) return;
  gdk_gl_context_make_current(context_);
  api_->entry().render_context_set_update_callback(renderer_, nullptr, nullptr);
  api_->entry().render_context_free(renderer_);
  renderer_ = nullptr;
  api_.reset();
  has_frame_ = false;
}

void VideoLayer::request_frame() {
  if (frame_pending_.exchange(true)) return;
  // Ahead of GTK's redraw, behind input.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        if (auto layer = static_cast<std::weak_ptr<VideoLayer>*>(data)->lock()) {
          layer->frame_pending_ = false;
          layer->draw_frame();
        }
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<VideoLayer>(weak_from_this()),
      [](gpointer data) { delete static_cast<std::weak_ptr<VideoLayer>*>(data); });
}

bool VideoLayer::read_frame(Frame& frame) const {
  std::lock_guard lock(state_.surface_mutex);
  const VideoSurface* surface = state_.surface.get();
  if (!surface || surface->layer.get() != this) return false;
  frame = {surface->host, surface->offset, surface->applied, surface->visible};
  return true;
}

void VideoLayer::draw_frame() {
  Frame frame;
  const bool placed = read_frame(frame);
  if (renderer_) {
    gdk_gl_context_make_current(context_);
    const bool resized = placed && ensure_texture(frame.applied);
    // Runs libmpv's queued work even while no surface is placed: its threads may be waiting on it.
    const std::uint64_t flags = api_->entry().render_context_update(renderer_);
    frame_waiting_ = frame_waiting_ || (flags & MPV_RENDER_UPDATE_FRAME) != 0;
    if (placed && (resized || frame_waiting_)) {
      render_into_texture();
      frame_waiting_ = false;
    }
  }
  if (!placed) return;
  if (!last_host_.empty() && last_host_ != frame.host) queue_render(last_host_);
  last_host_ = frame.host;
  queue_render(frame.host);
}

bool VideoLayer::ensure_texture(Size size) {
  if (texture_ && texture_size_ == size) return false;
  if (!texture_) {
    glGenTextures(1, &texture_);
    glGenFramebuffers(1, &fbo_);
  }
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width, size.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  texture_size_ = size;
  return true;
}

void VideoLayer::render_into_texture() {
  mpv_opengl_fbo target{static_cast<int>(fbo_), texture_size_.width, texture_size_.height, 0};
  int flip = 1;     // the texture is read like any GL framebuffer: bottom row first
  int block = 0;    // the UI thread never waits for a frame's display time
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_OPENGL_FBO, &target},
      {MPV_RENDER_PARAM_FLIP_Y, &flip},
      {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  api_->entry().render_context_render(renderer_, params);
  if (fence_) glDeleteSync(fence_);
  fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  has_frame_ = true;
}

void VideoLayer::queue_render(const std::string& label) {
  if (auto it = areas_.find(label); it != areas_.end()) gtk_gl_area_queue_render(GTK_GL_AREA(it->second->widget));
}

Size VideoLayer::area_size(const Area& area) const {
  const int scale = gtk_widget_get_scale_factor(area.widget);
  return client_size(gtk_widget_get_allocated_width(area.widget) * scale,
                     gtk_widget_get_allocated_height(area.widget) * scale);
}

void VideoLayer::note_client_size(Area& area) {
  const Size size = area_size(area);
  {
    std::lock_guard lock(state_.surface_mutex);
    VideoSurface* surface = state_.surface.get();
    if (!surface || surface->layer.get() != this) return;
    auto [it, fresh] = surface->client.try_emplace(area.label, size);
    if (!fresh && it->second == size) return;
    it->second = size;
  }
  // One refit at a time is enough: it reads the newest sizes when it runs.
  if (refit_pending_.exchange(true)) return;
  ShellApp& app = app_;
  app.spawn_blocking([&app, weak = weak_from_this()] {
    if (auto layer = weak.lock()) layer->refit_pending_ = false;
    refit_player_surface(app);
  });
}

void VideoLayer::draw_area(Area& area) {
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  Frame frame;
  if (!read_frame(frame) || !frame.visible || frame.host != area.label || !has_frame_) return;
  if (fence_) glWaitSync(fence_, 0, GL_TIMEOUT_IGNORED);
  GLint target = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  if (!area.read_fbo) glGenFramebuffers(1, &area.read_fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, area.read_fbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  // The model's y runs down from the top; GL's runs up from the bottom.
  const int height = area_size(area).height;
  const int x = frame.offset.x, y = height - frame.offset.y - texture_size_.height;
  glBlitFramebuffer(0, 0, texture_size_.width, texture_size_.height, x, y, x + texture_size_.width,
                    y + texture_size_.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target);
}

gboolean VideoLayer::on_render(GtkGLArea*, GdkGLContext*, gpointer data) {
  auto* area = static_cast<Area*>(data);
  area->layer->draw_area(*area);
  return TRUE;
}

void VideoLayer::on_size(GtkWidget*, gpointer, gpointer data) {
  auto* area = static_cast<Area*>(data);
  area->layer->note_client_size(*area);
}

void VideoLayer::on_unrealize(GtkWidget* widget, gpointer data) {
  auto* area = static_cast<Area*>(data);
  if (!area->read_fbo) return;
  gtk_gl_area_make_current(GTK_GL_AREA(widget));
  if (!gtk_gl_area_get_error(GTK_GL_AREA(widget))) glDeleteFramebuffers(1, &area->read_fbo);
  area->read_fbo = 0;
}

}  // namespace lumaret::player
