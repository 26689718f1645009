/*
 * Starts diagnostics, loads the download records and then hooks up the main window's events; a
 * missing log folder or window skips only its own step.
 */
#include "app/setup.h"

#include <filesystem>
#include <system_error>

#include "app/main_window_events.h"
#include "diagnostics/diagnostics.h"
#include "downloads/downloads.h"

namespace lumaret {

void setup(std::shared_ptr<ShellApp> app) {
  if (const auto& log = app->folders().log) {
    // With an error code, a folder that cannot be made does not throw and end the setup.
    std::error_code ec;
    std::filesystem::create_directories(*log, ec);
    if (!ec && std::filesystem::is_directory(*log, ec)) diagnostics::start_diagnostics(app, *log);
  }
  downloads::load_downloads(*app);
  if (auto main = app->window("main")) {
    // Posted, so the listener is in force from the loop's next turn on.
    app->post_to_ui([weak = std::weak_ptr<ShellApp>(app), main] {
      auto owner = weak.lock();
      if (!owner) return;
      ShellApp* raw = owner.get();
      // The window keeps this listener, so a strong reference to itself would keep it alive
      // forever.
      main->listen([raw, main_ref = std::weak_ptr<ShellWindow>(main)](WindowEvent event) {
        if (auto m = main_ref.lock()) on_main_window_event(*raw, m, event);
      });
    });
  }
}

}  // namespace lumaret
