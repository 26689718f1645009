// Finding and loading libmpv at run time (the declarations are in mpv_api.h).
#include <dlfcn.h>

#include <system_error>

#include "mpv/mpv_api.h"

namespace lumaret::mpv {
namespace {

namespace fs = std::filesystem;

// Order matters: within each folder the versioned name is tried before the plain one.
constexpr const char* kFileNames[] = {"libmpv.so.2", "libmpv.so"};

// The build tree's copy of libmpv, recorded as this source file's place when it is compiled.
fs::path build_tree_folder() { return fs::path(__FILE__).parent_path().parent_path() / "../vendor/mpv" / "linux"; }

// Fn is deduced from the slot, so the looked-up address is cast to exactly the type declared for
// that entry point.
template <class Fn>
bool resolve(void* library, const char* name, Fn& slot, std::string& error) {
  dlerror();  // clear an earlier failure so that this lookup's report is its own
  slot = reinterpret_cast<Fn>(dlsym(library, name));
  if (slot) return true;
  const char* reason = dlerror();
  error = std::string("libmpv is missing ") + name + ": " +
          (reason ? "GetProcAddress failed" : "GetProcAddress failed, but system did not report the error");
  return false;
}

// The chain stops at the first missing function, so the error names that one. The render functions
// are required too: a library without them is refused as a whole.
bool resolve_all(void* library, EntryPoints& e, std::string& error) {
  return resolve(library, "mpv_create", e.create, error) && resolve(library, "mpv_initialize", e.initialize, error) &&
         resolve(library, "mpv_terminate_destroy", e.terminate_destroy, error) &&
         resolve(library, "mpv_set_option_string", e.set_option_string, error) &&
         resolve(library, "mpv_command", e.command, error) && resolve(library, "mpv_set_property", e.set_property, error) &&
         resolve(library, "mpv_get_property", e.get_property, error) &&
         resolve(library, "mpv_observe_property", e.observe_property, error) &&
         resolve(library, "mpv_wait_event", e.wait_event, error) &&
         resolve(library, "mpv_free_node_contents", e.free_node_contents, error) &&
         resolve(library, "mpv_error_string", e.error_string, error) &&
         resolve(library, "mpv_request_log_messages", e.request_log_messages, error) &&
         resolve(library, "mpv_render_context_create", e.render_context_create, error) &&
         resolve(library, "mpv_render_context_set_update_callback", e.render_context_set_update_callback, error) &&
         resolve(library, "mpv_render_context_update", e.render_context_update, error) &&
         resolve(library, "mpv_render_context_render", e.render_context_render, error) &&
         resolve(library, "mpv_render_context_free", e.render_context_free, error);
}

}  // namespace

std::vector<fs::path> libmpv_folders(const Folders& folders) {
  std::vector<fs::path> out;
  // An empty resource path would turn into the relative folder "lib" and depend on the working
  // directory.
  if (!folders.resource.empty()) {
    out.push_back(folders.resource / "lib");
    out.push_back(folders.resource);
  }
  std::error_code ec;
  // The error code form does not throw when the link cannot be read; the two folders based on the
  // executable are then left out.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    out.push_back(exe.parent_path());
    out.push_back(exe.parent_path() / "../Frameworks");
  }
  out.push_back(build_tree_folder());
  return out;
}

// The list is never empty. If the only match is libmpv.so in /a, it is /a/libmpv.so, libmpv.so.2,
// libmpv.so. A path whose check fails with an error counts as absent.
std::vector<std::string> libmpv_candidates(const std::vector<fs::path>& folders) {
  std::vector<std::string> out;
  for (const auto& folder : folders) {
    for (const char* name : kFileNames) {
      std::error_code ec;
      const fs::path path = folder / name;
      if (fs::exists(path, ec)) out.push_back(path.string());
    }
  }
  // A name without a slash makes dlopen search the system's library paths.
  for (const char* name : kFileNames) out.emplace_back(name);
  return out;
}

// Only a failed dlopen moves on to the next candidate. Once a library has loaded, a missing entry
// point or a failed player creation ends the attempt with that error.
LoadResult load_libmpv(const std::vector<std::string>& candidates) {
  void* library = nullptr;
  for (const auto& path : candidates) {
    // RTLD_NOW binds the library's functions at load, so an unmet dependency fails here, while
    // other candidates remain, and not in the middle of playback. RTLD_LOCAL keeps its symbols
    // from satisfying libraries loaded later.
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library) break;
  }
  if (!library) return std::string(kLibmpvNotFound);

  EntryPoints entry;
  std::string error;
  if (!resolve_all(library, entry, error)) {
    // No player has been created yet, so unmapping is still possible here, unlike after the
    // binding has owned one.
    dlclose(library);
    return error;
  }
  mpv_handle* player = entry.create();
  if (!player) {
    dlclose(library);
    return std::string(kNoPlayer);
  }
  // The binding takes over the player and copies the entry points. The library handle is dropped
  // without dlclose, which keeps the code mapped.
  return std::make_shared<MpvApi>(entry, player);
}

}  // namespace lumaret::mpv
