#pragma once
// The one HTTP client of the download manager (libcurl): User-Agent "Lumaret", a 20 s connect
// time-out, at most 10 redirects, http and https only, and a stall time-out so a server that
// stops sending cannot hold a transfer slot for ever. Proxies come from the variables libcurl
// reads: https_proxy or HTTPS_PROXY for https, http_proxy (lower case only) for http, all_proxy,
// and no_proxy.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

typedef void CURL;

namespace lumaret::downloads {

class HttpClient {
 public:
  // Throws std::runtime_error with libcurl's reason when it cannot be used; start-up then ends
  // with "http client".
  // `trusted_certificates`, when given, replaces the system's certificate authorities.
  HttpClient(std::chrono::seconds stall_timeout, std::filesystem::path trusted_certificates);

  // Applies the client's settings to a new request.
  void configure(CURL* easy) const;

  // GET of a whole body into memory; none on a transport failure or a status from 400 to 599.
  std::optional<std::string> fetch(const std::string& url) const;

 private:
  std::chrono::seconds stall_timeout_;
  std::filesystem::path trusted_certificates_;
};

}  // namespace lumaret::downloads
