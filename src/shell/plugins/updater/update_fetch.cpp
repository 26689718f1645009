/*
 * Fetches an update's text or package over libcurl, into a string or a file. Both ways build a
 * Transfer, which checks the address and sets the limits, then give it a sink and run it. The
 * write callback checks the answer's status and length before the first byte reaches the sink, and
 * counts bytes against the limit. Reasons for stopping are kept as flags, which run() turns into
 * an UpdateError once libcurl returns.
 */
#include "shell/plugins/updater/update_fetch.h"

#include <curl/curl.h>

#include <cstdio>
#include <optional>
#include <memory>

#include "base/http_reason.h"
#include "shell/plugins/updater/minisign.h"

namespace lumaret::shell {
namespace {

struct UrlParts {
  std::string scheme, host;
};

// Null for a text libcurl cannot parse and for an address without a host. The strings from
// curl_url_get are copied and then freed here; curl_free accepts the null left by a failed call.
std::optional<UrlParts> parse(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  UrlParts parts;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) parts.scheme = scheme;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) parts.host = host;
  curl_free(scheme);
  curl_free(host);
  if (parts.host.empty()) return std::nullopt;
  return parts;
}

bool is_loopback(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  unsigned a, b, c, d;
  char extra;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) == 4 && a == 127 && b < 256 && c < 256 &&
         d < 256;
}

// Protocols libcurl may use for this address: https, or http as well for loopback.
const char* protocols_for(const std::string& url) {
  check_update_address(url);
  // The parse result can be used unchecked because the check above has already thrown for an
  // address that does not parse.
  return parse(url)->scheme == "http" ? "http,https" : "https";
}

// One request and its state. libcurl holds pointers to this object and its error buffer, so it
// must stay where it was built until the transfer ends, and the sink must be set before run().
struct Transfer {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy{curl_easy_init(), curl_easy_cleanup};
  char error[CURL_ERROR_SIZE] = {};
  const FetchLimits* limits = nullptr;
  std::uint64_t received = 0;
  bool too_large = false;
  bool head_checked = false;
  bool write_failed = false;
  long status = 0;
  std::function<bool(const char*, size_t)> sink;  // false stops the transfer
  const FetchProgress* progress = nullptr;

  Transfer(const std::string& url, const FetchLimits& l) : limits(&l) {
    if (!easy) throw UpdateError("The update cannot be fetched: out of memory.");
    CURL* e = easy.get();
    const char* protocols = protocols_for(url);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
    // A redirect may lead only to https, even when the first address was http on loopback.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Lumaret");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, l.connect_seconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, l.lowest_rate);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, l.stall_seconds);
    if (l.total_seconds > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, l.total_seconds);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* self) -> size_t {
      auto* t = static_cast<Transfer*>(self);
      if (!t->head_checked && !t->accept_head()) return CURL_WRITEFUNC_ERROR;
      t->received += n;
      // The running count is needed because the announced length may be missing; a max_bytes of 0
      // means no limit.
      if (t->limits->max_bytes && t->received > t->limits->max_bytes) {
        t->too_large = true;
        return CURL_WRITEFUNC_ERROR;
      }
      if (t->sink(data, n)) return n;
      t->write_failed = true;
      return CURL_WRITEFUNC_ERROR;
    });
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  }

  // Called with the first byte of the final answer's body (or at the end of an empty one).
  bool accept_head() {
    head_checked = true;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return false;
    curl_off_t length = -1;
    curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (limits->max_bytes && length > 0 && static_cast<std::uint64_t>(length) > limits->max_bytes) {
      too_large = true;
      return false;
    }
    // A started callback that gets 0 must take the length as unknown or empty.
    if (progress && progress->started) progress->started(length > 0 ? static_cast<std::uint64_t>(length) : 0);
    return true;
  }

  // A stop from the write callback reaches this point as a general libcurl write error, so the
  // status and the flags are looked at before the code, to name the real cause.
  void run(const std::string& url) {
    CURLcode code = curl_easy_perform(easy.get());
    // An empty body never calls the write callback, so the head is checked here: an empty 204
    // passes and an empty 404 throws.
    if (code == CURLE_OK && !head_checked && !accept_head() && !too_large) {
      throw UpdateError("The update server answered " + http_status_text(status) + " for " + url + ".");
    }
    // The status stays 0 when the head was never checked, as after a failed connection; that case
    // falls through to the last error below.
    if (status != 0 && (status < 200 || status > 299)) {
      throw UpdateError("The update server answered " + http_status_text(status) + " for " + url + ".");
    }
    if (write_failed) throw UpdateError("The update cannot be saved beside the install.");
    if (too_large) throw UpdateError("The update server sent more than expected for " + url + ".");
    // A timeout before any body arrived is left to the general message below.
    if (code == CURLE_OPERATION_TIMEDOUT && head_checked) {
      const std::string seconds = std::to_string(limits->stall_seconds) + " seconds.";
      if (limits->lowest_rate <= 1) throw UpdateError("The update download stalled: nothing arrived for " + seconds);
      throw UpdateError("The update download stalled: less than " + std::to_string(limits->lowest_rate / 1024) +
                        " KB a second arrived for " + seconds);
    }
    if (code != CURLE_OK) {
      std::string reason = error[0] ? error : curl_easy_strerror(code);
      throw UpdateError("Could not reach the update server (" + url + "): " + reason);
    }
  }
};

}  // namespace

void check_update_address(const std::string& url) {
  auto parts = parse(url);
  if (!parts || !(parts->scheme == "https" || (parts->scheme == "http" && is_loopback(parts->host)))) {
    throw UpdateError("Updates are fetched only over https; " + url + " is not allowed.");
  }
}

std::string fetch_text(const std::string& url, const FetchLimits& limits) {
  Transfer t(url, limits);
  std::string body;
  t.sink = [&](const char* data, size_t n) {
    body.append(data, n);
    return true;
  };
  t.run(url);
  return body;
}

void fetch_to_file(const std::string& url, const std::filesystem::path& file, const FetchLimits& limits,
                   const FetchProgress& progress) {
  Transfer t(url, limits);
  // "w" empties an existing file, and "e" keeps the descriptor from being inherited by a program
  // started meanwhile. The pointer closes the file when run() throws as well.
  std::unique_ptr<FILE, decltype(&std::fclose)> out(std::fopen(file.c_str(), "wbe"), std::fclose);
  if (!out) throw UpdateError("The update cannot be saved beside the install: " + file.parent_path().string());
  t.progress = &progress;
  t.sink = [&](const char* data, size_t n) {
    // A short write stops the transfer, and progress counts a chunk only after fwrite has taken
    // it.
    if (std::fwrite(data, 1, n, out.get()) != n) return false;
    if (progress.chunk) progress.chunk(n);
    return true;
  };
  t.run(url);
  // fwrite may leave the last bytes in its buffer, so a full disk can first show up at this flush.
  if (std::fflush(out.get()) != 0) throw UpdateError("The update cannot be saved beside the install.");
}

}  // namespace lumaret::shell
