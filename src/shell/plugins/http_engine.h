#pragma once
// The HTTP bridge's transfers: one thread drives every request through a libcurl multi handle.
// A fetch is answered when the final response's headers arrive (redirects followed); its body
// is then buffered up to a limit and handed out chunk by chunk as the page reads it; a full
// buffer pauses the transfer until the page reads again. Every member may be called from any
// thread; the answers come from the engine's thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/reply.h"

namespace lumaret::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // as the page gave it: "GET", "POST", …
  std::string url;     // an address that http_address accepted
  HeaderList headers;
  std::optional<std::string> body;
};

inline constexpr const char* kCancelledText = "Request cancelled";
inline constexpr size_t kBodyChunkLimit = 256 * 1024;
inline constexpr size_t kBodyBufferLimit = 1024 * 1024;
inline constexpr int kRedirectLimit = 20;

class HttpEngine {
 public:
  // Cookies are kept in ".cookies" in `cookie_folder`, or in memory without one.
  explicit HttpEngine(std::optional<std::filesystem::path> cookie_folder);
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  // Requests are named by the page (`request_id`, unique among its window's open requests);
  // bodies by the engine (the answer's "bodyId").
  void fetch(std::string window, Json request_id, HttpRequest request, Reply reply);
  void read_body(std::string window, std::uint64_t body_id, Reply reply);
  // Both drop a request, in whatever phase, or a body; nothing happens for an unknown id.
  void cancel_request(std::string window, Json request_id);
  void cancel_body(std::string window, std::uint64_t body_id);
  // Drops every request and body of a window, whose page went away.
  void drop_window(std::string window);
  // Forgets every cookie, in memory and in ".cookies". Cookies that a request begun before
  // this call brings back later are forgotten too: they were set for a sign-in that is gone.
  void forget_cookies();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumaret::shell
