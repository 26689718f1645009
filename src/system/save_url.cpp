// save_url: streams an http or https address into a file. The body goes to a temporary file
// beside the target, which is renamed over the target only when the whole body has arrived,
// so a failed save leaves no file that looks complete and an existing file untouched.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>

#include "base/http_reason.h"
#include "base/redact.h"
#include "platform/linux/os_error.h"
#include "system/system_commands.h"

namespace lumaret::system {
namespace {

namespace fs = std::filesystem;

constexpr long kConnectTimeoutSeconds = 30;
// A transfer that moves no byte for this long has stalled.
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 10;

// The file being written: created with the first byte of an accepted body (or at the end, for
// an empty one); removed again unless it was moved over the target.
class TempFile {
 public:
  explicit TempFile(fs::path target) : target_(std::move(target)) {}
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool is_open() const { return fd_ >= 0; }

  // The error number, or 0.
  int open() {
    std::random_device random;
    const std::string stem = target_.filename().string().substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[16];
      snprintf(suffix, sizeof suffix, ".%06x.tmp", random() & 0xFFFFFF);
      fs::path candidate = target_.parent_path() / (stem + suffix);
      fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        temp_ = std::move(candidate);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int write(const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return 0;
  }

  // Syncs the file and moves it over the target, which keeps its permissions.
  int commit() {
    struct stat old;
    if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode) && fchmod(fd_, old.st_mode & 07777) != 0) return errno;
    if (fsync(fd_) != 0) return errno;
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return errno;
    if (rename(temp_.c_str(), target_.c_str()) != 0) return errno;
    temp_.clear();
    return 0;
  }

 private:
  fs::path target_;
  fs::path temp_;
  int fd_ = -1;
};

struct Transfer {
  CURL* curl;
  TempFile file;
  std::uint64_t written = 0;
  long status = 0;            // of the response being received
  bool has_location = false;  // that response names a redirect target
  bool head_done = false;     // the final response's head has arrived
  int file_error = 0;

  bool accepted() const { return status >= 200 && status <= 299; }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
    t->has_location = false;
    t->head_done = false;
  } else if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) {
    t->has_location = true;
  } else if (line == "\r\n" || line == "\n") {
    const bool followed = t->has_location && (t->status == 301 || t->status == 302 || t->status == 303 ||
                                               t->status == 307 || t->status == 308);
    t->head_done = t->status >= 200 && !followed;
  }
  return size * count;
}

// A body of a refused status is not written anywhere: the transfer stops at its first byte.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!t->accepted()) return 0;
  if (!t->file.is_open() && (t->file_error = t->file.open()) != 0) return 0;
  if ((t->file_error = t->file.write(data, length)) != 0) return 0;
  t->written += length;
  return length;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(char* s) const { curl_free(s); }
};

// Only http and https, and only an address with a host; nothing is sent otherwise.
std::optional<std::string> check_address(const std::string& url) {
  std::unique_ptr<CURLU, CurlFree> parsed(curl_url());
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return "builder error";
  char* raw = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw, 0);
  std::unique_ptr<char, CurlFree> scheme(raw);
  raw = nullptr;
  curl_url_get(parsed.get(), CURLUPART_HOST, &raw, 0);
  std::unique_ptr<char, CurlFree> host(raw);
  const std::string s = scheme ? scheme.get() : "";
  if ((s != "http" && s != "https") || !host || !*host.get()) return "builder error for url (" + redact_tokens(url) + ")";
  return std::nullopt;
}

std::string effective_url(CURL* curl, const std::string& fallback) {
  char* url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
  return redact_tokens(url ? url : fallback);
}

}  // namespace

Outcome save_url(const std::string& url, const std::string& path) {
  if (auto refused = check_address(url)) return Outcome::fail(*refused);
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return Outcome::fail("builder error");
  Transfer t{curl.get(), TempFile(path)};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer is not the server's
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // libcurl sends "Accept: */*" and no User-Agent unless told otherwise.
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode code = curl_easy_perform(c);
  if (t.file_error) return Outcome::fail(platform::os_error_text(t.file_error));
  if (t.head_done && !t.accepted()) return Outcome::fail("The server returned " + http_status_text(t.status));
  if (code != CURLE_OK) {
    const std::string where = " for url (" + effective_url(c, url) + ")";
    if (code == CURLE_TOO_MANY_REDIRECTS || code == CURLE_UNSUPPORTED_PROTOCOL) return Outcome::fail("error following redirect" + where);
    if (t.head_done) return Outcome::fail("request or response body error" + where);
    return Outcome::fail("error sending request" + where);
  }
  if (!t.head_done) return Outcome::fail("The server returned " + http_status_text(t.status));
  if (!t.file.is_open() && (t.file_error = t.file.open()) != 0) return Outcome::fail(platform::os_error_text(t.file_error));
  if (int error = t.file.commit()) return Outcome::fail(platform::os_error_text(error));
  return Outcome::ok(t.written);
}

}  // namespace lumaret::system
