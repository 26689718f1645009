#pragma once
// The video surface: where and whether the video shows. The model lives in PlayerState behind
// the surface lock; the OpenGL side (VideoLayer) draws from it on the UI thread. No libmpv call
// and no wait for the UI thread happens under the surface lock.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/outcome.h"
#include "base/shell_app.h"

namespace lumaret::player {

class VideoLayer;

struct Size {
  int width = 16;
  int height = 16;
  bool operator==(const Size&) const = default;
};

struct VideoSurface {
  std::shared_ptr<VideoLayer> layer;
  std::vector<std::string> hosts;  // windows whose layer has shown the video, "main" first
  std::string host;                // the window that shows the video now
  std::string main;                // where the video goes back to
  std::optional<Rect> sub_rect;    // physical pixels from the host's client area corner
  Point offset;                    // where the video's top-left corner sits in the host
  Size applied;                    // the size libmpv renders at, each side at least 16
  bool visible = false;
  std::map<std::string, Size, std::less<>> client;  // client sizes, kept by the UI thread

  // The layout rule: the sub-rectangle, else the host's whole client area, each side at least
  // 16. Gives whether the rendered size changed.
  bool refit();
};

// Each side of a client area at least 16.
Size client_size(int width, int height);

// Moves the video into the window with the label, or back to the main window. Without a
// surface, or when the window hosts it already, nothing happens.
Outcome attach_video_surface(ShellApp& app, const std::optional<std::string>& label);

}  // namespace lumaret::player
