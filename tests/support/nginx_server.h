#pragma once
// A real nginx on a free loopback port, run as the current user from a private folder, serving
// the files under www(). Stopped and cleaned up by the destructor.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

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
  // Paths in it are relative to www().
  explicit NginxServer(const std::filesystem::path& root, const std::string& extra_locations = "");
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
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace lumaret::testing
