#pragma once
// The libmpv binding: the library loaded at run time, its entry points and one player, shared
// by reference count. libmpv's client interface is thread-safe, so the record has no lock.
// libmpv's headers supply the types only; the program never links libmpv.
#include <mpv/client.h>
#include <mpv/render.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/folders.h"
#include "base/json.h"
#include "base/outcome.h"

namespace lumaret::mpv {

struct EntryPoints {
  decltype(&::mpv_create) create = nullptr;
  decltype(&::mpv_initialize) initialize = nullptr;
  decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
  decltype(&::mpv_set_option_string) set_option_string = nullptr;
  decltype(&::mpv_command) command = nullptr;
  decltype(&::mpv_set_property) set_property = nullptr;
  decltype(&::mpv_get_property) get_property = nullptr;
  decltype(&::mpv_observe_property) observe_property = nullptr;
  decltype(&::mpv_wait_event) wait_event = nullptr;
  decltype(&::mpv_free_node_contents) free_node_contents = nullptr;
  decltype(&::mpv_error_string) error_string = nullptr;
  decltype(&::mpv_request_log_messages) request_log_messages = nullptr;
  // The render API that draws the video into the OpenGL video layer.
  decltype(&::mpv_render_context_create) render_context_create = nullptr;
  decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback = nullptr;
  decltype(&::mpv_render_context_update) render_context_update = nullptr;
  decltype(&::mpv_render_context_render) render_context_render = nullptr;
  decltype(&::mpv_render_context_free) render_context_free = nullptr;
};

class MpvApi {
 public:
  MpvApi(const EntryPoints& entry, mpv_handle* player) : entry_(entry), player_(player) {}
  // Destroys the player. The library stays mapped for the rest of the process: libraries it
  // pulled in may still be ending threads of their own once the player is gone, and unmapping
  // their code under those threads crashes the process.
  ~MpvApi();
  MpvApi(const MpvApi&) = delete;
  MpvApi& operator=(const MpvApi&) = delete;

  const EntryPoints& entry() const { return entry_; }
  mpv_handle* player() const { return player_; }

  // Each gives null or the failure text "<context>: <libmpv's text>". A name holding a NUL
  // character cannot reach libmpv and fails with libmpv's "invalid parameter".
  Outcome set_option(const std::string& name, const std::string& value) const;
  Outcome set_property(const std::string& name, const Json& value) const;
  Outcome get_property(const std::string& name) const;
  Outcome run_command(const std::vector<std::string>& words) const;
  Outcome initialize() const;
  // Outcomes are not looked at.
  void observe(std::uint64_t reply_id, const std::string& name) const;
  void request_logs() const;

  Outcome check_result(int status, const std::string& context) const;
  std::string error_text(int status) const;

  // Whether "loadfile" takes a playlist index before its per-file options (libmpv 0.38 on).
  // Learnt once after the player has started, before the binding is shared.
  bool loadfile_takes_index() const { return loadfile_takes_index_.load(std::memory_order_relaxed); }
  void set_loadfile_takes_index(bool v) { loadfile_takes_index_.store(v, std::memory_order_relaxed); }

 private:
  EntryPoints entry_;
  mpv_handle* player_;
  std::atomic<bool> loadfile_takes_index_{false};
};

using LoadResult = std::variant<std::shared_ptr<MpvApi>, std::string>;

inline constexpr const char* kLibmpvNotFound = "libmpv was not found. Reinstall Lumaret to restore video playback.";
inline constexpr const char* kNoPlayer = "libmpv could not create a player.";

// The folders searched for libmpv, in order: resource/lib, resource, the executable's folder,
// its ../Frameworks, and the build tree's vendor/mpv/linux.
std::vector<std::filesystem::path> libmpv_folders(const Folders& folders);
// The paths to try: each folder joined with each file name when something exists there, then
// the bare file names for the dynamic loader's own search.
std::vector<std::string> libmpv_candidates(const std::vector<std::filesystem::path>& folders);
// Loads the first candidate that loads, resolves the entry points and creates a player.
LoadResult load_libmpv(const std::vector<std::string>& candidates);

}  // namespace lumaret::mpv
