/*
 * Keeps libcurl's shared cookies on disk through an easy handle that only loads and lists them.
 * saved_ holds the text last read or written, and saving compares the current list with it, so an
 * unchanged jar costs no write. A save writes a temporary file and renames it over the old one.
 */
#include "shell/plugins/cookie_jar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace lumaret::shell {
namespace {

namespace fs = std::filesystem;

// write() may take only part of the text or be interrupted by a signal, so it goes on from done.
bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the file in one step with a new one made readable by the user only.
bool replace_file(const fs::path& folder, const std::string& text) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || ::chmod(folder.c_str(), 0700) != 0) return false;
  std::string temp = (folder / (std::string(kCookieFileName) + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // 0600
  if (fd < 0) return false;
  bool ok = write_all(fd, text) && ::fsync(fd) == 0;
  // close() stands first so that it runs even when the write failed.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), (folder / kCookieFileName).c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

}  // namespace

CookieJar::CookieJar(CURLSH* share, std::optional<fs::path> folder) : handle_(curl_easy_init()), folder_(std::move(folder)) {
  // Set first, so that the cookies loaded below go into the share.
  curl_easy_setopt(handle_, CURLOPT_SHARE, share);
  curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "");  // turns the cookie engine on
  if (folder_) {
    fs::path file = *folder_ / kCookieFileName;
    curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, file.c_str());
    // Reads the file now; curl would otherwise wait for a transfer, and saved_ would miss its
    // cookies.
    curl_easy_setopt(handle_, CURLOPT_COOKIELIST, "RELOAD");
  }
  saved_ = current();
}

CookieJar::~CookieJar() { curl_easy_cleanup(handle_); }

std::string CookieJar::current() const {
  curl_slist* list = nullptr;
  // A failed listing then looks unchanged, so save_if_changed() leaves the file alone.
  if (curl_easy_getinfo(handle_, CURLINFO_COOKIELIST, &list) != CURLE_OK) return saved_;
  std::string text = "# Netscape HTTP Cookie File\n";
  for (curl_slist* item = list; item; item = item->next) text += std::string(item->data) + "\n";
  curl_slist_free_all(list);
  return text;
}

void CookieJar::save_if_changed() {
  if (!folder_) return;
  std::string now = current();
  if (now == saved_) return;
  // saved_ changes only after a successful write, so a failed one is tried again on the next call.
  if (replace_file(*folder_, now)) saved_ = std::move(now);
}

void CookieJar::forget() {
  curl_easy_setopt(handle_, CURLOPT_COOKIELIST, "ALL");
  if (!folder_) return;
  std::string now = current();
  if (replace_file(*folder_, now)) {
    saved_ = std::move(now);
  } else {
    ::unlink((*folder_ / kCookieFileName).c_str());
  }
}

}  // namespace lumaret::shell
