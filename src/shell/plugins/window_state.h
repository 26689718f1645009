#pragma once
// The file ".window-state.json" in the configuration folder: one entry per window label.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace lumaret::shell {

inline constexpr const char* kWindowStateFile = ".window-state.json";

// What is restored when a window is created; saving always writes every field.
enum StateFlags : unsigned { kSize = 1, kPosition = 2, kMaximized = 4, kVisible = 8, kDecorations = 16, kFullscreen = 32 };

struct WindowState {
  std::uint32_t width = 0;  // physical pixels
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;  // the position before the window was maximized
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

using WindowStates = std::map<std::string, WindowState>;

// The entries of the file; a missing or unreadable file, or an entry of the wrong shape, gives
// nothing for it. Labels on the denylist are dropped.
WindowStates read_window_states(const std::filesystem::path& file);

// Writes the entries (beside the file first, then renamed over it); false when it failed.
bool write_window_states(const std::filesystem::path& file, const WindowStates& states);

// The one label whose state is never read or written.
bool is_denied(const std::string& label);

}  // namespace lumaret::shell
