#pragma once
// The application handle: what command bodies, jobs and threads may ask of the running shell.
// The desktop shell implements it; tests use a fake (tests/support/fake_shell_app.h).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/folders.h"
#include "base/json.h"
#include "base/states.h"

typedef struct _GtkWidget GtkWidget;

namespace lumaret {

struct Point {
  int x = 0;
  int y = 0;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What happened to a window, as its event listener is told. kPageReplaced: the window's page is
// gone (a new document began to load in its place, or its web process ended), and with it all
// that the page knew.
enum class WindowEvent { kMoved, kResized, kScaleChanged, kPageReplaced, kOther };

// A window of the program: "main", or the embedded mini-player layer "mini". Geometry is in
// physical pixels. Every member must be called on the UI thread.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  virtual std::string label() const = 0;
  // The client area: its screen position and size. For "mini", its rectangle relative to the
  // main window's client area.
  virtual Rect client_rect() const = 0;
  // The outer frame's position; equal to the client position where there is no frame.
  virtual Point outer_position() const = 0;
  virtual double scale_factor() const = 0;
  virtual void set_position(Point p) = 0;
  virtual void set_size(int width, int height) = 0;
  // Shows the window; with activate false it does not take the keyboard focus.
  virtual void show(bool activate) = 0;
  virtual void hide() = 0;
  virtual bool is_visible() const = 0;
  // Loads the window's page unless it has been loaded already. The mini player's page waits
  // for the first playback, so that it does not slow the main window's start.
  virtual void load_page() {}
  // The drawing area beneath this window's page, where the player paints the video.
  virtual GtkWidget* video_area() const = 0;
  // Whether the player shows its picture beneath this window's page. A page is drawn through
  // the GPU compositor only while it must let the picture through: elsewhere it is painted in
  // software, which keeps far less memory and redraws less for the page's own animations.
  virtual void show_video_beneath(bool shown) {}
  // Calls the listener on the UI thread for each later event of this window, replacing an
  // earlier listener. A window that reports no events keeps the default.
  virtual void listen(std::function<void(WindowEvent)> listener) {}
};

class ShellApp {
 public:
  virtual ~ShellApp() = default;

  virtual const Folders& folders() const = 0;
  virtual States& states() = 0;

  // Page events: to every window, or to the window with the label. Objects reach the page with
  // their keys in the order they were built (a plain Json payload converts in key order).
  virtual void emit(std::string_view event, const OrderedJson& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const OrderedJson& payload) = 0;

  // A window by label, or null. Call on the UI thread.
  virtual std::shared_ptr<ShellWindow> window(std::string_view label) = 0;

  virtual bool on_ui_thread() const = 0;
  // Queues work for the UI thread and returns at once.
  virtual void post_to_ui(std::function<void()> work) = 0;
  // Runs work on the UI thread and waits for it; runs it at once when called there.
  virtual void run_on_ui(std::function<void()> work) = 0;

  // Detached work on the asynchronous runtime's workers, and on the blocking pool.
  virtual void spawn(std::function<void()> task) = 0;
  virtual void spawn_blocking(std::function<void()> work) = 0;

  // Runs the plugins' exit handlers (each plugin's on_exit) as the end of the event loop would,
  // at most once per process; the process restart calls it before it replaces the process.
  // Call on the UI thread.
  virtual void run_exit_handlers() = 0;

  template <class T>
  T& state() {
    return states().get<T>();
  }
};

}  // namespace lumaret
