#include "base/app_config.h"

#include "base/folders.h"

namespace lumaret {

AppConfig build_context() {
  AppConfig config;
  config.product_name = "Lumaret";
  config.version = LUMARET_VERSION;
  config.identifier = kIdentifier;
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
  return config;
}

}  // namespace lumaret
