/*
 * Wraps libcurl for the download code. The constructor prepares the library and checks that a
 * request handle can be made, `configure` puts the common settings on a handle that the caller
 * owns, and `fetch` uses a handle of its own for each small transfer into memory. Callers of
 * `configure` still have to set the address and where the body goes.
 */
#include "downloads/http_client.h"

#include <curl/curl.h>

#include <stdexcept>

namespace lumaret::downloads {
namespace {

// libcurl calls this once for each piece of the body; returning any other count than it handed
// over would abort the transfer.
size_t append_body(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

}  // namespace

HttpClient::HttpClient(std::chrono::seconds stall_timeout, std::filesystem::path trusted_certificates)
    : stall_timeout_(stall_timeout), trusted_certificates_(std::move(trusted_certificates)) {
  // Being static, this runs once per process, and every later client sees the same result, a
  // failure included.
  static CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) throw std::runtime_error(curl_easy_strerror(init));
  CURL* probe = curl_easy_init();
  if (!probe) throw std::runtime_error("libcurl cannot make a request handle");
  curl_easy_cleanup(probe);
}

void HttpClient::configure(CURL* easy) const {
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Lumaret");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  // Through a proxy an https address is tunnelled with CONNECT; the proxy's answer to it
  // ("200 Connection established") must not reach the header callbacks as the server's.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // A transfer that stays below 1 byte per second for the whole stall time-out is ended; a
  // time-out of 0 would switch this check off.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall_timeout_.count()));
  if (!trusted_certificates_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, trusted_certificates_.c_str());
}

std::optional<std::string> HttpClient::fetch(const std::string& url) const {
  CURL* easy = curl_easy_init();
  if (!easy) return std::nullopt;
  std::string body;
  configure(easy);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  CURLcode result = curl_easy_perform(easy);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(easy);
  // libcurl reports a 404 as a successful transfer unless told otherwise, so the status is checked
  // separately.
  if (result != CURLE_OK || (code >= 400 && code <= 599)) return std::nullopt;
  return body;
}

}  // namespace lumaret::downloads
