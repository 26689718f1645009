#pragma once
// A real HTTP proxy (tinyproxy) on a free loopback port, run as the current user from a private
// folder: it forwards plain http requests and tunnels https with CONNECT. Stopped by the
// destructor.
#include <filesystem>
#include <string>
#include <vector>

#include "support/loopback.h"

namespace lumaret::testing {

class ProxyServer {
 public:
  explicit ProxyServer(const std::filesystem::path& root);
  ~ProxyServer();
  ProxyServer(const ProxyServer&) = delete;
  ProxyServer& operator=(const ProxyServer&) = delete;

  // "http://127.0.0.1:port", the form the proxy variables take.
  std::string url() const;
  // The request lines the proxy has read, oldest first: "CONNECT host:port HTTP/1.1" for a
  // tunnel, "GET http://host:port/path HTTP/1.1" for a forwarded request.
  std::vector<std::string> requests() const;

 private:
  std::filesystem::path root_;
  StartedServer server_;
};

}  // namespace lumaret::testing
