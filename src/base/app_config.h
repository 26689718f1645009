#pragma once
// The application's configuration, carried inside the executable and built once at start-up
// (on a thread of its own, see run.cpp).
#include <string>
#include <vector>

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

// The updater's source: manifest addresses and the minisign public key that packages must be
// signed with (base64 of the whole public-key file). Set when the program is built
// (LUMARET_UPDATE_ENDPOINT, LUMARET_UPDATE_PUBKEY); a build without them has no updates.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig main_window;
  UpdaterConfig updater;
};

// Throws when the configuration cannot be built.
AppConfig build_context();

}  // namespace lumaret
