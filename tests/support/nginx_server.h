#pragma once
// A real nginx on a free loopback port, run as the current user from a private folder, serving
// the files under www() over http, or over https with a given certificate. Stopped by the
// destructor.
#include <filesystem>
#include <string>
#include <vector>

#include "support/loopback.h"
#include "support/self_signed_certificate.h"

namespace lumaret::testing {

struct AccessLine {
  std::string uri;
  int status = 0;
  std::string range;  // "-" when the request had no Range header
  std::string user_agent;
  std::string accept;
};

class NginxServer {
 public:
  // `extra_locations` is added inside the server block, for instance a rate-limited location.
  // Paths in it are relative to www(). With `tls` it serves https only.
  explicit NginxServer(const std::filesystem::path& root, const std::string& extra_locations = "",
                       const SelfSignedCertificate* tls = nullptr);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  const std::filesystem::path& www() const { return www_; }
  std::string url(const std::string& path) const;
  // The requests nginx has logged, oldest first, once it has logged at least `count` (nginx
  // logs a request when it has finished with it; waits up to 10 s).
  std::vector<AccessLine> access_log(std::size_t count = 0) const;

 private:
  std::filesystem::path root_, www_;
  const char* scheme_;
  StartedServer server_;
};

}  // namespace lumaret::testing
