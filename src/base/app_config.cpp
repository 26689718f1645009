/*
 * Fills the application's configuration from constants and build settings; run.cpp calls it on a
 * thread with a larger stack.
 */
#include "base/app_config.h"

#include "base/folders.h"
#include "base/version.h"

namespace lumaret {

AppConfig build_context() {
  AppConfig config;
  config.product_name = "Lumaret";
  config.version = app_version();
  config.identifier = kIdentifier;
  // setup.cpp looks the window up by the label "main", so the two must change together.
  config.main_window = WindowConfig{
      .label = "main",
      .url = "index.html",
      .title = "Lumaret",
      .width = 1480,
      .height = 900,
      .min_width = 900,
      .min_height = 580,
      .center = true,
      .resizable = true,
      .transparent = true,
      .decorations = false,
      .visible = false,
      .shadow = true,
      .drag_drop = false,
  };
  // An empty endpoint is left out, so the list gets no blank entry.
  if (std::string endpoint = LUMARET_UPDATE_ENDPOINT; !endpoint.empty()) config.updater.endpoints.push_back(endpoint);
  config.updater.pubkey = LUMARET_UPDATE_PUBKEY;
  return config;
}

}  // namespace lumaret
