#include "player/option_set.h"

namespace lumaret::player {

std::vector<OptionRow> fixed_options(const std::string& hwdec) {
  return {
      // libmpv renders through its render API into the OpenGL video layer.
      {{"vo"}, "libmpv"},
      {{"hwdec"}, hwdec},
      {{"keep-open"}, "yes"},
      {{"idle"}, "yes"},
      {{"force-window"}, "yes"},
      {{"osc"}, "no"},
      {{"osd-level"}, "0"},
      {{"input-default-bindings"}, "no"},
      {{"input-vo-keyboard"}, "no"},
      {{"input-cursor"}, "no"},
      {{"cursor-autohide"}, "no"},
      {{"terminal"}, "no"},
      {{"ytdl"}, "no"},
      {{"sub-auto"}, "no"},
      {{"audio-client-name"}, "Lumaret"},
      {{"title"}, "Lumaret"},
      {{"cache"}, "yes"},
      {{"demuxer-max-bytes"}, "300MiB"},
      {{"demuxer-max-back-bytes"}, "100MiB"},
      {{"demuxer-readahead-secs"}, "30"},
      {{"network-timeout"}, "30"},
      {{"hr-seek"}, "yes"},
      // "background" took a colour until libmpv 0.38 named it "background-color".
      {{"background-color", "background"}, "#000000"},
      {{"user-agent"}, "Lumaret"},
      // Rendering runs on the UI thread and must not wait for a frame's display time.
      {{"video-timing-offset"}, "0"},
      // Direct rendering would make every decoded frame wait for the UI thread's render context.
      {{"vd-lavc-dr"}, "no"},
      // No configuration files, scripts or control socket the page could reach through libmpv.
      {{"config"}, "no"},
      {{"load-scripts"}, "no"},
      {{"load-osd-console"}, "no"},
      {{"input-ipc-server"}, ""},
  };
}

}  // namespace lumaret::player
