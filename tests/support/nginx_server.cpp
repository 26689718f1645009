/*
 * Writes an nginx configuration for a private folder, runs nginx on it and reads back what it
 * logged. The constructor lays out the folders, then start_on_free_port calls its lambda with each
 * port it tries, so nginx.conf is rewritten to match. The log format in config and the parsing in
 * access_log belong together: five fields parted by '|', in the order of AccessLine.
 */
#include "support/nginx_server.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace lumaret::testing {
namespace {

std::string config(const std::filesystem::path& root, int port, const std::string& extra, const SelfSignedCertificate* tls) {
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
    << "    listen 127.0.0.1:" << port << (tls ? " ssl" : "") << ";\n";
  if (tls) {
    c << "    ssl_certificate " << tls->certificate().string() << ";\n"
      << "    ssl_certificate_key " << tls->key().string() << ";\n";
  }
  // `extra` lands inside the server block after root, so its locations inherit www unless they set
  // a root of their own.
  c << "    root " << r << "/www;\n"
    << extra << "\n"
    << "  }\n"
    << "}\n";
  return c.str();
}

}  // namespace

NginxServer::NginxServer(const std::filesystem::path& root, const std::string& extra_locations, const SelfSignedCertificate* tls)
    : root_(root), www_(root / "www"), scheme_(tls ? "https" : "http") {
  std::filesystem::create_directories(www_);
  // nginx makes tmp/body and its siblings itself, but not their parent folder.
  std::filesystem::create_directories(root_ / "tmp");
  server_ = start_on_free_port(
      [&](int port) -> std::vector<std::string> {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // nginx reads it.
        std::ofstream(root_ / "nginx.conf") << config(root_, port, extra_locations, tls);
        // "daemon off;" keeps the spawned process as the nginx master, so the pid that stop_server
        // signals is the right one.
        return {"nginx", "-p", root_.string() + "/", "-c", (root_ / "nginx.conf").string(), "-e", (root_ / "error.log").string(),
                "-g", "daemon off;"};
      },
      "nginx did not start; see " + (root_ / "error.log").string());
}

NginxServer::~NginxServer() { stop_server(server_); }

std::string NginxServer::url(const std::string& path) const {
  return std::string(scheme_) + "://127.0.0.1:" + std::to_string(server_.port) + path;
}

std::vector<AccessLine> NginxServer::access_log(std::size_t count) const {
  std::vector<AccessLine> lines;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Each try reads the whole log again from its start, so the lines of the last try must go.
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
