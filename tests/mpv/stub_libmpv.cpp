// A stand-in for libmpv that the tests build as a shared library: it records every call and
// fails where an environment variable asks it to, so the binding's failure paths can be
// reached. STUB_MPV_CREATE_FAILS: mpv_create gives no player; STUB_MPV_REFUSE=<name>: that
// option is refused; STUB_MPV_INIT_FAILS: mpv_initialize fails.
#include <mpv/client.h>
#include <mpv/render.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Guards the journal, the terminated flag and the table of error texts. It is not recursive.
std::mutex mutex;
std::condition_variable woken;
std::string journal;
bool terminated = false;
// These two bytes serve only as addresses for the opaque player and render handles. Nothing here
// reads through a handle, so any non-null pointer will do.
char player_storage;
char render_storage;

// Takes the mutex itself, so callers must note their line before they lock it; calling this with
// the lock held would deadlock.
void note(const std::string& line) {
  std::lock_guard lock(mutex);
  journal += line + "\n";
}

// Tests presence, not value: a variable set to "0" or to nothing still counts as set.
bool env(const char* name) { return std::getenv(name) != nullptr; }

// Nodes handed out by mpv_get_property point into this static storage, so freeing a node has
// nothing to release. Reading the same property again rewrites it.
mpv_node_list map_list;
mpv_node map_values[3];
char* map_keys[3];
mpv_node_list nested_list;
mpv_node nested_values[5];
mpv_node_list empty_list;

}  // namespace

extern "C" {

// The attribute exports the function even when symbols are hidden by default, and C linkage lets
// dlsym find it by its plain name. The returned text stays valid until the next call, even if the
// journal is cleared meanwhile.
__attribute__((visibility("default"))) const char* stub_mpv_journal() {
  static std::string copy;
  std::lock_guard lock(mutex);
  copy = journal;
  return copy.c_str();
}

__attribute__((visibility("default"))) void stub_mpv_clear() {
  std::lock_guard lock(mutex);
  journal.clear();
}

mpv_handle* mpv_create(void) {
  note("create");
  if (env("STUB_MPV_CREATE_FAILS")) return nullptr;
  std::lock_guard lock(mutex);
  // A library that stays mapped can make a second player; without this reset its first wait would
  // report the shutdown of the previous one.
  terminated = false;
  return reinterpret_cast<mpv_handle*>(&player_storage);
}

int mpv_initialize(mpv_handle*) {
  note("initialize");
  return env("STUB_MPV_INIT_FAILS") ? MPV_ERROR_UNSUPPORTED : 0;
}

void mpv_terminate_destroy(mpv_handle*) {
  note("terminate");
  // The flag changes under the lock that mpv_wait_event holds when it checks, so a waiter cannot
  // miss the wake-up.
  std::lock_guard lock(mutex);
  terminated = true;
  woken.notify_all();
}

int mpv_set_option_string(mpv_handle*, const char* name, const char* value) {
  // Noted before the refusal is decided, so refused options appear in the journal too.
  note(std::string("option ") + name + "=" + value);
  const char* refused = std::getenv("STUB_MPV_REFUSE");
  return refused && std::strcmp(refused, name) == 0 ? MPV_ERROR_OPTION_ERROR : 0;
}

int mpv_command(mpv_handle*, const char** args) {
  std::string line = "command";
  // The list ends at a null pointer, not at an empty word: "a" followed by "" is noted as
  // "command|a|".
  for (; *args; ++args) line += std::string("|") + *args;
  note(line);
  return 0;
}

int mpv_set_property(mpv_handle*, const char* name, mpv_format format, void* data) {
  std::string value;
  // The format decides what data points to: a char* for a string, an int for a flag, an int64_t or
  // a double. Reading it as another type would give a wrong value.
  switch (format) {
    case MPV_FORMAT_STRING: value = std::string("STRING ") + *static_cast<char**>(data); break;
    case MPV_FORMAT_FLAG: value = "FLAG " + std::to_string(*static_cast<int*>(data)); break;
    case MPV_FORMAT_INT64: value = "INT64 " + std::to_string(*static_cast<int64_t*>(data)); break;
    case MPV_FORMAT_DOUBLE: {
      char buffer[64];
      // 17 significant digits are enough to tell any two doubles apart, while a whole value such
      // as 3.0 still prints as 3.
      std::snprintf(buffer, sizeof buffer, "DOUBLE %.17g", *static_cast<double*>(data));
      value = buffer;
      break;
    }
    default: value = "format " + std::to_string(format);
  }
  note(std::string("property ") + name + " " + value);
  return 0;
}

int mpv_get_property(mpv_handle*, const char* name, mpv_format format, void* data) {
  note(std::string("get ") + name);
  // Other formats are turned down, so a reader must ask for a node.
  if (format != MPV_FORMAT_NODE) return MPV_ERROR_PROPERTY_FORMAT;
  auto* node = static_cast<mpv_node*>(data);
  const std::string n = name;
  if (n == "stub-nan") {
    node->format = MPV_FORMAT_DOUBLE;
    node->u.double_ = std::nan("");
  } else if (n == "stub-map") {  // keys out of order, "b" twice
    // Static and writable because the node's fields are plain char pointers and must outlive this
    // call.
    static char b[] = "b", a[] = "a", text[] = "x";
    map_keys[0] = b, map_keys[1] = a, map_keys[2] = b;
    map_values[0].format = MPV_FORMAT_INT64, map_values[0].u.int64 = 1;
    map_values[1].format = MPV_FORMAT_STRING, map_values[1].u.string = text;
    map_values[2].format = MPV_FORMAT_INT64, map_values[2].u.int64 = 2;
    map_list = {3, map_values, map_keys};
    node->format = MPV_FORMAT_NODE_MAP;
    node->u.list = &map_list;
  } else if (n == "stub-empty" || n == "stub-negative-count") {
    // Both counts, 0 and -3, come with null pointers, so a reader that touches the values crashes.
    empty_list = {n == "stub-empty" ? 0 : -3, nullptr, nullptr};
    node->format = MPV_FORMAT_NODE_ARRAY;
    node->u.list = &empty_list;
  } else if (n == "stub-mixed") {  // -5, true, none, an OSD string, a byte array
    static char osd[] = "osd";
    nested_values[0].format = MPV_FORMAT_INT64, nested_values[0].u.int64 = -5;
    // 7 and not 1, to show that any nonzero flag reads as true.
    nested_values[1].format = MPV_FORMAT_FLAG, nested_values[1].u.flag = 7;
    nested_values[2].format = MPV_FORMAT_NONE;
    nested_values[3].format = MPV_FORMAT_OSD_STRING, nested_values[3].u.string = osd;
    nested_values[4].format = MPV_FORMAT_BYTE_ARRAY, nested_values[4].u.ba = nullptr;
    nested_list = {5, nested_values, nullptr};
    node->format = MPV_FORMAT_NODE_ARRAY;
    node->u.list = &nested_list;
  } else if (n == "stub-null-string") {
    node->format = MPV_FORMAT_STRING;
    node->u.string = nullptr;
  } else if (n == "stub-bad-utf8") {
    // The text holds a stray 0xFF and ends inside a three-byte sequence. The split keeps the b out
    // of the hex escape.
    static char text[] = "a\xff" "b\xe2\x82";
    node->format = MPV_FORMAT_STRING;
    node->u.string = text;
  } else {
    return MPV_ERROR_PROPERTY_NOT_FOUND;
  }
  return 0;
}

int mpv_observe_property(mpv_handle*, uint64_t id, const char* name, mpv_format format) {
  note("observe " + std::to_string(id) + " " + name + " " + std::to_string(format));
  return 0;
}

mpv_event* mpv_wait_event(mpv_handle*, double timeout) {
  static mpv_event none{MPV_EVENT_NONE, 0, 0, nullptr};
  static mpv_event shutdown{MPV_EVENT_SHUTDOWN, 0, 0, nullptr};
  std::unique_lock lock(mutex);
  // The lock is released while waiting, so other threads can still note calls or terminate. Once
  // terminated, this returns at once with the shutdown event, on later calls as well, until
  // mpv_create resets the flag.
  woken.wait_for(lock, std::chrono::duration<double>(timeout), [] { return terminated; });
  return terminated ? &shutdown : &none;
}

void mpv_free_node_contents(mpv_node*) { note("free-node"); }

const char* mpv_error_string(int error) {
  // Texts live as long as the library; a thread_local would keep it from being unloaded.
  static std::map<int, std::string> texts;
  std::lock_guard lock(mutex);
  // A std::map does not move its entries when it grows, so texts returned earlier stay valid.
  return texts.try_emplace(error, "stub error " + std::to_string(error)).first->second.c_str();
}

#ifndef STUB_MPV_WITHOUT_LOG_REQUEST
// Left out when the macro is defined, which gives a library that loads but lacks one function the
// binding looks up.
int mpv_request_log_messages(mpv_handle*, const char* level) {
  note(std::string("logs ") + level);
  return 0;
}
#endif

int mpv_render_context_create(mpv_render_context** res, mpv_handle*, mpv_render_param*) {
  note("render-create");
  *res = reinterpret_cast<mpv_render_context*>(&render_storage);
  return 0;
}

void mpv_render_context_set_update_callback(mpv_render_context*, mpv_render_update_fn callback, void*) {
  // The callback is noted but neither kept nor called, so no frame is ever announced.
  note(callback ? "render-callback set" : "render-callback cleared");
}

// 0 means that no new frame is waiting to be drawn.
uint64_t mpv_render_context_update(mpv_render_context*) { return 0; }

int mpv_render_context_render(mpv_render_context*, mpv_render_param*) { return 0; }

void mpv_render_context_free(mpv_render_context*) { note("render-free"); }

}  // extern "C"
