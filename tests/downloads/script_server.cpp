/*
 * Answers HTTP requests on a loopback port with whatever bytes a handler chooses to write. One
 * thread accepts connections and gives each its own thread, which reads the request head, records
 * it and then runs the handler. One mutex guards the recorded requests, the released paths and the
 * stop flag, and one condition variable wakes both stalled handlers and callers waiting for
 * requests.
 */
#include "downloads/script_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace lumaret::testing {
namespace {

// Starts at the first line break, so the request line is never matched. Names compare without
// regard to case: "range: bytes=5-" yields "bytes=5-" for "Range".
std::string header_value(const std::string& head, const std::string& name) {
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    // Leaves room for the name and its colon, which keeps the indexing below inside the string.
    if (head.size() - at < name.size() + 1) break;
    bool match = true;
    for (std::size_t i = 0; i < name.size() && match; ++i) match = std::tolower(head[at + i]) == std::tolower(name[i]);
    if (match && head[at + name.size()] == ':') {
      std::size_t begin = head.find_first_not_of(' ', at + name.size() + 1);
      return head.substr(begin, head.find("\r\n", begin) - begin);
    }
  }
  return "";
}

}  // namespace

void ScriptConnection::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that hung up
    // into an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void ScriptConnection::stall() {
  std::unique_lock lock(server_.mutex_);
  // The path is compared with its query, and a release made before the stall still counts.
  server_.changed_.wait(lock, [&] {
    return server_.stopping_ || server_.all_released_ || server_.released_.contains(request_.path);
  });
}

ScriptServer::ScriptServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The zeroed port lets the system pick a free one, which getsockname reads back.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    throw std::runtime_error("the script server cannot listen");
  }
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptServer::~ScriptServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  // The acceptor has ended, so the list no longer grows. The mutex must stay free here, since
  // stalled handlers need it to wake.
  for (auto& t : connections_) t.join();
}

std::string ScriptServer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::vector<ScriptRequest> ScriptServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ScriptServer::wait_for_requests(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return requests_.size() >= count; });
}

void ScriptServer::release(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    if (path.empty()) all_released_ = true;
    released_.insert(path);
  }
  changed_.notify_all();
}

std::string ScriptServer::head(const std::string& status, const std::string& headers) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n";
}

void ScriptServer::accept_loop() {
  for (;;) {
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void ScriptServer::serve(int fd) {
  timeval limit{5, 0};  // a client that never closes cannot hold up the server's end
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // For "GET /a?x HTTP/1.1" the path begins at 4 and runs to the space at 8.
  std::size_t path_begin = head.find(' ') + 1;
  ScriptRequest request{head.substr(path_begin, head.find(' ', path_begin) - path_begin), header_value(head, "Range"),
                        header_value(head, "User-Agent")};
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  changed_.notify_all();
  ScriptConnection connection(*this, fd, request);
  // Runs without the mutex, because stall() takes it.
  handler_(connection);
  ::shutdown(fd, SHUT_WR);
  // Let the client read to the end before the socket goes.
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
}

}  // namespace lumaret::testing
