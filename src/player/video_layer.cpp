#include "player/video_layer.h"

#include <epoxy/glx.h>
#include <gdk/gdkx.h>
#include <mpv/render_gl.h>

#include <bit>
#include <cstdlib>
#include <string_view>
#include <utility>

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

// mpv's own test for a GL implementation that rasterizes on the CPU.
bool software_rasterizer(const GLubyte* name) {
  if (!name) return false;
  const std::string_view renderer(reinterpret_cast<const char*>(name));
  for (std::string_view soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
    if (renderer.find(soft) != std::string_view::npos) return true;
  }
  return false;
}

// LUMARET_GPU_SW=1 keeps OpenGL on a software rasterizer, as mpv's --gpu-sw does: the GLSL
// upscalers need it, however slowly they run there.
bool opengl_on_software() {
  const char* value = std::getenv("LUMARET_GPU_SW");
  return value && *value && std::string_view(value) != "0";
}

// cairo's RGB24 pixel is one native-endian 32-bit word, x-r-g-b from the top byte down.
constexpr const char* kSoftwareFormat = std::endian::native == std::endian::little ? "bgr0" : "0rgb";

// The update callback's target outlives every render context it was given to: libmpv may call
// it from its own threads until the context is freed. It only asks for a frame.
void on_mpv_update(void* data) {
  if (auto layer = static_cast<std::weak_ptr<VideoLayer>*>(data)->lock()) layer->request_frame();
}

}  // namespace

VideoLayer::VideoLayer(ShellApp& app, GdkWindow* offscreen, GdkGLContext* context)
    : app_(app), state_(app.state<PlayerState>()), offscreen_(offscreen), context_(context) {}

std::variant<std::shared_ptr<VideoLayer>, std::string> VideoLayer::create(ShellApp& app, const std::string& label) {
  auto window = app.window(label);
  GtkWidget* area = window ? window->video_area() : nullptr;
  if (!area) return std::string(kOpenGlUnavailable) + "the window has no video layer";
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(area))) {
    return std::string(kOpenGlUnavailable) + "video needs an X11 display";
  }
  // libmpv renders in a context of a window of its own that is never shown. A GL context made
  // on a shown window would have GTK paint that whole window through OpenGL, page included.
  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_TOPLEVEL;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.width = 1;
  attributes.height = 1;
  attributes.visual = gtk_widget_get_visual(area);
  attributes.override_redirect = TRUE;
  GdkWindow* offscreen = gdk_window_new(nullptr, &attributes, GDK_WA_VISUAL | GDK_WA_NOREDIR);
  GError* error = nullptr;
  GdkGLContext* context = gdk_window_create_gl_context(offscreen, &error);
  if (context && !gdk_gl_context_realize(context, &error)) g_clear_object(&context);
  if (!context) {
    std::string text = unavailable(error);
    g_clear_error(&error);
    gdk_window_destroy(offscreen);
    return text;
  }
  gdk_gl_context_make_current(context);
  const bool software = software_rasterizer(glGetString(GL_RENDERER)) && !opengl_on_software();
  gdk_gl_context_clear_current();
  // A software rasterizer: libmpv's software renderer draws instead and needs no GL context.
  if (software) {
    g_clear_object(&context);
    gdk_window_destroy(std::exchange(offscreen, nullptr));
  }
  ShellApp* owner = &app;
  return std::shared_ptr<VideoLayer>(new VideoLayer(app, offscreen, context), [owner](VideoLayer* layer) {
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
    gtk_widget_queue_draw(area->widget);
    g_object_unref(area->widget);
  }
  detach_renderer();
  if (context_) {
    gdk_gl_context_make_current(context_);
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (texture_) glDeleteTextures(1, &texture_);
    gdk_gl_context_clear_current();
    g_object_unref(context_);
    gdk_window_destroy(offscreen_);
  }
  if (image_) cairo_surface_destroy(image_);
}

HostReady VideoLayer::prepare_host(const std::string& label) {
  auto it = areas_.find(label);
  if (it != areas_.end()) return {"", area_size(*it->second)};
  auto window = app_.window(label);
  GtkWidget* widget = window ? window->video_area() : nullptr;
  if (!widget) return {std::string(kOpenGlUnavailable) + "the window " + label + " has no video layer", {}};
  auto area = std::make_unique<Area>(Area{this, label, GTK_WIDGET(g_object_ref(widget))});
  g_signal_connect(widget, "draw", G_CALLBACK(on_draw), area.get());
  g_signal_connect(widget, "size-allocate", G_CALLBACK(on_size), area.get());
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_size), area.get());
  const Size size = area_size(*area);
  areas_.emplace(label, std::move(area));
  return {"", size};
}

std::string VideoLayer::attach_renderer(std::shared_ptr<mpv::MpvApi> api) {
  mpv_opengl_init_params gl{gl_proc_address, nullptr};
  // Advanced control lets libmpv run its renderer's queries here ("vo-passes" for the upscaling
  // self-check); it waits for them, so every update callback is answered in draw_frame, and the
  // UI thread never waits for the player.
  int advanced = 1;
  mpv_render_param opengl[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
      {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
      {MPV_RENDER_PARAM_X11_DISPLAY, gdk_x11_display_get_xdisplay(gdk_display_get_default())},
      {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  mpv_render_param software[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
      {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  if (context_) gdk_gl_context_make_current(context_);
  mpv_render_context* renderer = nullptr;
  const int status = api->entry().render_context_create(&renderer, api->player(), context_ ? opengl : software);
  if (status < 0) {
    return std::string(context_ ? kOpenGlUnavailable : "Video cannot be drawn: ") + api->error_text(status);
  }
  renderer_ = renderer;
  api_ = std::move(api);
  api_->entry().render_context_set_update_callback(renderer_, on_mpv_update,
                                                   new std::weak_ptr<VideoLayer>(weak_from_this()));
  return "";
}

void VideoLayer::detach_renderer() {
  if (!renderer_) return;
  if (context_) gdk_gl_context_make_current(context_);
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
    if (context_) gdk_gl_context_make_current(context_);
    const bool resized = placed && ensure_target(frame.applied);
    // Runs libmpv's queued work even while no surface is placed: its threads may be waiting on it.
    const std::uint64_t flags = api_->entry().render_context_update(renderer_);
    frame_waiting_ = frame_waiting_ || (flags & MPV_RENDER_UPDATE_FRAME) != 0;
    if (placed && image_ && (resized || frame_waiting_)) {
      render_frame();
      frame_waiting_ = false;
    }
  }
  if (!placed) return;
  if (!last_host_.empty() && last_host_ != frame.host) queue_render(last_host_);
  last_host_ = frame.host;
  queue_render(frame.host);
}

bool VideoLayer::ensure_target(Size size) {
  if (frame_size_ == size) return false;
  frame_size_ = size;
  if (image_) cairo_surface_destroy(std::exchange(image_, nullptr));
  if (size.width <= 0 || size.height <= 0) return true;
  image_ = frame_image(size);
  if (cairo_surface_status(image_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(std::exchange(image_, nullptr));
    return true;
  }
  if (!context_) return true;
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
  return true;
}

cairo_surface_t* VideoLayer::frame_image(Size size) const {
  // Rows on 64-byte boundaries let libmpv's software scaler write them in place; the columns
  // past the frame are never painted.
  const int width = (size.width + 15) / 16 * 16;
  // An image in memory shared with the X server (cairo's similar image of an X surface), which
  // cairo can hand to the server as a pixmap: a plain image it copied, filling in the alpha,
  // before every paint.
  for (const auto& [label, area] : areas_) {
    GdkWindow* window = gtk_widget_get_window(area->widget);
    if (!window) continue;
    cairo_surface_t* like = gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR, 1, 1);
    cairo_surface_t* image = cairo_surface_create_similar_image(like, CAIRO_FORMAT_RGB24, width, size.height);
    cairo_surface_destroy(like);
    return image;
  }
  return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, size.height);
}

void VideoLayer::render_frame() {
  int block = 0;  // the UI thread never waits for a frame's display time
  cairo_surface_flush(image_);
  if (context_) {
    mpv_opengl_fbo target{static_cast<int>(fbo_), frame_size_.width, frame_size_.height, 0};
    int flip = 0;  // read back top row first, as cairo stores it
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target},
        {MPV_RENDER_PARAM_FLIP_Y, &flip},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    api_->entry().render_context_render(renderer_, params);
    read_back();
  } else {
    int size[2] = {frame_size_.width, frame_size_.height};
    std::size_t stride = cairo_image_surface_get_stride(image_);
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>(kSoftwareFormat)},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, cairo_image_surface_get_data(image_)},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    api_->entry().render_context_render(renderer_, params);
  }
  cairo_surface_mark_dirty(image_);
  has_frame_ = true;
}

void VideoLayer::read_back() {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, cairo_image_surface_get_stride(image_) / 4);
  glReadPixels(0, 0, frame_size_.width, frame_size_.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
               cairo_image_surface_get_data(image_));
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void VideoLayer::queue_render(const std::string& label) {
  if (auto it = areas_.find(label); it != areas_.end()) gtk_widget_queue_draw(it->second->widget);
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

void VideoLayer::draw_area(Area& area, cairo_t* cr) {
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgb(cr, 0, 0, 0);
  Frame frame;
  if (!read_frame(frame) || !frame.visible || frame.host != area.label || !has_frame_ || !image_) {
    cairo_paint(cr);
    return;
  }
  // The model is in physical pixels; cairo draws in the widget's logical ones.
  const double scale = gtk_widget_get_scale_factor(area.widget);
  const double x = frame.offset.x / scale, y = frame.offset.y / scale;
  const double width = frame_size_.width / scale, height = frame_size_.height / scale;
  // Black around the picture, then the picture: each pixel is written once.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(area.widget), gtk_widget_get_allocated_height(area.widget));
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
  cairo_surface_set_device_scale(image_, scale, scale);
  cairo_set_source_surface(cr, image_, x, y);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
}

gboolean VideoLayer::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* area = static_cast<Area*>(data);
  area->layer->draw_area(*area, cr);
  return TRUE;
}

void VideoLayer::on_size(GtkWidget*, gpointer, gpointer data) {
  auto* area = static_cast<Area*>(data);
  area->layer->note_client_size(*area);
}

}  // namespace lumaret::player
