#pragma once
// A window of the shell as the core "window" plugin drives it. The main window is a real
// toplevel; the mini player is a layer inside it and supports only part of this.
#include <functional>
#include <string>

#include "base/shell_app.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lumaret::shell {

class WebPage;

class HostWindow : public ShellWindow {
 public:
  virtual WebPage& page() = 0;
  // A toplevel can be minimized, maximized, put in full screen, dragged and given a title.
  virtual bool is_toplevel() const = 0;

  virtual void focus() {}
  virtual void close() = 0;
  virtual void minimize() {}
  virtual void maximize() {}
  virtual void unmaximize() {}
  virtual bool is_maximized() const { return false; }
  virtual bool is_minimized() const { return false; }
  virtual bool is_focused() const { return false; }
  virtual bool is_fullscreen() const { return false; }
  // Calls done once the window has reached the state (true), or gave up waiting (false).
  virtual void set_fullscreen(bool value, std::function<void(bool)> done) { done(false); }
  // Starts moving the window with the mouse button that is down on its page; false when none is.
  virtual bool start_dragging() { return false; }
  virtual std::string title() const { return {}; }
  virtual void set_title(const std::string& title) {}
  // The outer size, physical pixels.
  virtual Rect outer_rect() const { return client_rect(); }
};

}  // namespace lumaret::shell
