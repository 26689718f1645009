/*
 * Writes a tinyproxy configuration, runs the proxy in the foreground and takes the requests it saw
 * from its log. The LogLevel set in the constructor and the text searched for in requests depend
 * on each other.
 */
#include "support/proxy_server.h"

#include <fstream>

namespace lumaret::testing {

ProxyServer::ProxyServer(const std::filesystem::path& root) : root_(root) {
  std::filesystem::create_directories(root_);
  server_ = start_on_free_port(
      [&](int port) -> std::vector<std::string> {
        // The stream closes when the lambda returns, so the file is complete before the program is
        // spawned.
        std::ofstream config(root_ / "tinyproxy.conf");
        // Without ConnectPort lines a tunnel may go to any port; without User it runs as the
        // user who started it.
        config << "Port " << port << "\n"
               << "Listen 127.0.0.1\n"
               << "Allow 127.0.0.1\n"
               << "Timeout 60\n"
               << "MaxClients 16\n"
               << "LogLevel Connect\n"
               << "LogFile \"" << (root_ / "tinyproxy.log").string() << "\"\n"
               << "PidFile \"" << (root_ / "tinyproxy.pid").string() << "\"\n";
        return {"tinyproxy", "-d", "-c", (root_ / "tinyproxy.conf").string()};
      },
      "tinyproxy did not start; see " + (root_ / "tinyproxy.log").string());
}

ProxyServer::~ProxyServer() { stop_server(server_); }

std::string ProxyServer::url() const { return "http://127.0.0.1:" + std::to_string(server_.port); }

// Gives what is in the log at this moment, without waiting; a log that cannot be opened gives an
// empty list.
std::vector<std::string> ProxyServer::requests() const {
  std::vector<std::string> lines;
  std::ifstream in(root_ / "tinyproxy.log");
  const std::string mark = "]: Request (file descriptor ";
  for (std::string line; std::getline(in, line);) {
    std::size_t at = line.find(mark);
    if (at == std::string::npos) continue;
    std::size_t colon = line.find("): ", at);
    if (colon != std::string::npos) lines.push_back(line.substr(colon + 3));
  }
  return lines;
}

}  // namespace lumaret::testing
