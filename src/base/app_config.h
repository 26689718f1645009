#pragma once
// The application's configuration, carried inside the executable and built once at start-up
// (on a thread of its own, see run.cpp).
#include <string>

namespace lumaret {

struct WindowConfig {
  std::string label;
  std::string url;  // a page of the app origin
  std::string title;
  int width = 0;  // logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool resizable = true;
  bool transparent = false;
  bool decorations = true;
  bool visible = true;
  bool shadow = true;
  bool drag_drop = true;  // turn file drops into shell events
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig main_window;
};

// Throws when the configuration cannot be built.
AppConfig build_context();

}  // namespace lumaret
