/*
 * Parses addresses with libcurl's URL API, so a check here reads an address the same way as the
 * transfer that later uses it. Each exported function loads the text into its own handle and reads
 * back normalized parts, so no state is shared. http_address checks the scheme and the host;
 * resolve_location checks neither, so its result has to go through http_address before it is
 * requested.
 */
#include "shell/plugins/http_address.h"

#include <curl/curl.h>

#include <memory>

namespace lumaret::shell {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, which, &value, flags) != CURLUE_OK) return std::nullopt;
  // libcurl allocated the text, so it is copied out and given back with curl_free.
  std::string out(value);
  curl_free(value);
  return out;
}

bool is_http(CURLU* u) {
  auto scheme = part(u, CURLUPART_SCHEME);
  return scheme && (*scheme == "http" || *scheme == "https") && part(u, CURLUPART_HOST);
}

}  // namespace

std::optional<std::string> http_address(std::string_view url) {
  Url u(curl_url());
  // Spaces are encoded as a browser would; a missing scheme is never guessed.
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_ALLOW_SPACE | CURLU_URLENCODE) !=
          CURLUE_OK ||
      !is_http(u.get())) {
    return std::nullopt;
  }
  return part(u.get(), CURLUPART_URL);
}

std::string origin_of(std::string_view address) {
  Url u(curl_url());
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) return {};
  // With CURLU_DEFAULT_PORT an https address without a port and one with port 443 give the same
  // text, so they compare as one origin.
  return part(u.get(), CURLUPART_SCHEME).value_or("") + "://" + part(u.get(), CURLUPART_HOST).value_or("") + ":" +
         part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
}

// A relative location "c" against a base path "/a/b" gives "/a/c"; an absolute one replaces the
// base.
std::optional<std::string> resolve_location(std::string_view base, std::string_view location) {
  Url u(curl_url());
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Setting a relative address on a handle that holds one resolves it against that one.
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(location).c_str(), CURLU_ALLOW_SPACE | CURLU_URLENCODE) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  return part(u.get(), CURLUPART_URL);
}

}  // namespace lumaret::shell
