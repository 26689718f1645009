#include "support/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace lumaret::testing {
namespace {

int free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    throw std::runtime_error("no free port");
  }
  ::close(s);
  return ntohs(a.sin_port);
}

bool accepts_connections(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

std::string config(const std::filesystem::path& root, int port, const std::string& extra) {
  std::string r = root.string();
  std::ostringstream c;
  c << "worker_processes 1;\n"
    << "pid " << r << "/nginx.pid;\n"
    << "error_log " << r << "/error.log;\n"
    << "events { worker_connections 128; }\n"
    << "http {\n"
    << "  log_format lumaret '$request_uri|$status|$http_range|$http_user_agent|$http_accept';\n"
    << "  access_log " << r << "/access.log lumaret;\n"
    << "  client_body_temp_path " << r << "/tmp/body;\n"
    << "  proxy_temp_path " << r << "/tmp/proxy;\n"
    << "  fastcgi_temp_path " << r << "/tmp/fastcgi;\n"
    << "  uwsgi_temp_path " << r << "/tmp/uwsgi;\n"
    << "  scgi_temp_path " << r << "/tmp/scgi;\n"
    << "  default_type application/octet-stream;\n"
    << "  sendfile on;\n"
    << "  server {\n"
    << "    listen 127.0.0.1:" << port << ";\n"
    << "    root " << r << "/www;\n"
    << extra << "\n"
    << "  }\n"
    << "}\n";
  return c.str();
}

}  // namespace

NginxServer::NginxServer(const std::filesystem::path& root, const std::string& extra_locations)
    : root_(root), www_(root / "www") {
  std::filesystem::create_directories(www_);
  std::filesystem::create_directories(root_ / "tmp");
  // The port is free when chosen but may be taken before nginx binds it: try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    std::ofstream(root_ / "nginx.conf") << config(root_, port_, extra_locations);
    std::string prefix = root_.string() + "/", conf = (root_ / "nginx.conf").string(), log = (root_ / "error.log").string();
    const char* argv[] = {"nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", log.c_str(), "-g", "daemon off;", nullptr};
    if (posix_spawnp(&pid_, "nginx", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      throw std::runtime_error("nginx cannot be started; scripts/bootstrap.sh installs it");
    }
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
      if (accepts_connections(port_)) return;
      ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;  // it gave up, probably on the port
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  throw std::runtime_error("nginx did not start; see " + (root_ / "error.log").string());
}

NginxServer::~NginxServer() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string NginxServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<AccessLine> NginxServer::access_log(std::size_t count) const {
  std::vector<AccessLine> lines;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    lines.clear();
    std::ifstream in(root_ / "access.log");
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::stringstream s(line);
      for (std::string field; std::getline(s, field, '|');) f.push_back(field);
      if (f.size() == 5) lines.push_back({f[0], std::stoi(f[1]), f[2], f[3], f[4]});
    }
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return lines;
}

}  // namespace lumaret::testing
