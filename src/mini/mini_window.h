#pragma once
// The window "mini" as the mini-player commands see it: a layer of the main window, placed in
// the main window's client area in screen coordinates like the main window's. Functions marked
// "UI thread" must run there; the others ask the UI thread and wait.
#include <optional>
#include <string>

#include "base/shell_app.h"
#include "mini/mini_geometry.h"

namespace lumaret::mini {

inline constexpr const char* kMainGone = "The main window is gone.";
inline constexpr const char* kMainNoSize = "The main window has no size.";
inline constexpr const char* kNoHandle = "The miniplayer window has no handle.";
inline constexpr const char* kMiniMissing = "The miniplayer window could not be made.";

// The window "mini" exists, its page loading; the text of the failure otherwise. The shell
// builds the layer together with the main window, so this finds it.
std::optional<std::string> ensure_mini_window(ShellApp& app);

// UI thread. The main window's client area with the mini size for it.
MainGeometry measure_main(const ShellWindow& main);
// UI thread. The mini player's position in the placement frame.
Point mini_outer_position(ShellApp& app, const ShellWindow& mini);

}  // namespace lumaret::mini
