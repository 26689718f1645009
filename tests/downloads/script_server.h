#pragma once
// A loopback HTTP server whose answers the test writes byte by byte: wrong statuses, bodies
// that stop early or stall, redirects, missing lengths. One request per connection.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lumaret::testing {

struct ScriptRequest {
  std::string path;   // with the query
  std::string range;  // the Range header, empty when absent
  std::string user_agent;
};

class ScriptServer;

class ScriptConnection {
 public:
  const ScriptRequest& request() const { return request_; }
  void send(const std::string& bytes);
  // Keeps the connection open, sending nothing, until the path is released or the server ends.
  void stall();

 private:
  friend class ScriptServer;
  ScriptConnection(ScriptServer& server, int fd, ScriptRequest request) : server_(server), fd_(fd), request_(std::move(request)) {}
  ScriptServer& server_;
  int fd_;
  ScriptRequest request_;
};

class ScriptServer {
 public:
  using Handler = std::function<void(ScriptConnection&)>;
  explicit ScriptServer(Handler handler);
  ~ScriptServer();

  std::string url(const std::string& path) const;
  std::vector<ScriptRequest> requests() const;
  // Waits up to 20 s until `count` requests have come; true when they did.
  bool wait_for_requests(std::size_t count) const;
  // Ends the stalls of the connections for this path (all stalls with "").
  void release(const std::string& path = "");

  // "HTTP/1.1 {status}\r\n{headers}Connection: close\r\n\r\n".
  static std::string head(const std::string& status, const std::string& headers = "");

 private:
  friend class ScriptConnection;
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::set<std::string> released_;
  bool all_released_ = false;
  std::vector<ScriptRequest> requests_;
  std::vector<std::thread> connections_;
};

}  // namespace lumaret::testing
