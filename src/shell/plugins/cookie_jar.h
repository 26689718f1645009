#pragma once
// The HTTP bridge's cookies, kept across runs in ".cookies" (Netscape cookie-file lines) in the
// cache folder, readable by the user only: the file 0600, its folder 0700. Used on the HTTP
// bridge's own thread only.
#include <curl/curl.h>

#include <filesystem>
#include <optional>
#include <string>

namespace lumaret::shell {

inline constexpr const char* kCookieFileName = ".cookies";

class CookieJar {
 public:
  // Without a folder the cookies live in memory only.
  CookieJar(CURLSH* share, std::optional<std::filesystem::path> folder);
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // Writes the file when the cookies changed since it was read or written last.
  void save_if_changed();
  // Drops every cookie, in memory and in the file; a file that cannot be rewritten is removed.
  void forget();

 private:
  std::string current() const;

  CURL* handle_;  // attached to the share, so it sees every transfer's cookies
  std::optional<std::filesystem::path> folder_;
  std::string saved_;
};

}  // namespace lumaret::shell
