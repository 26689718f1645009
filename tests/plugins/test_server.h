/*
 * Runs a Python script as a child process and gives tests its address. The constructor blocks
 * until the child has printed its port, from which url() builds addresses. The server's own
 * counters are read back over HTTP through get().
 */
#pragma once
// The loopback HTTP server of these tests (http_test_server.py), started on a free port and
// stopped with the fixture.
#include <curl/curl.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "base/json.h"

namespace lumaret::testing {

class TestServer {
 public:
  // Over TLS, with a self-signed certificate made in `tls_folder`, when one is given.
  explicit TestServer(const std::string& tls_folder = {}) : scheme_(tls_folder.empty() ? "http" : "https") {
    // Without a folder the null in place of "--tls" ends the list early, so the child sees only
    // the script.
    const gchar* argv[] = {"python3", HTTP_TEST_SERVER, tls_folder.empty() ? nullptr : "--tls", tls_folder.c_str(),
                           nullptr};
    gint out = -1;
    GError* error = nullptr;
    // DO_NOT_REAP_CHILD leaves the child to the destructor's waitpid.
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                                  &pid_, nullptr, &out, nullptr, &error)) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("cannot start the test server: " + message);
    }
    // The first line of output is the port and also the sign that the child is up. If the child
    // ends without printing, std::stoi throws.
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    ::close(out);
    port_ = std::stoi(line);
  }
  ~TestServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would signal and reap the same child twice.
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  // A plain GET, outside the code under test.
  std::string get(const std::string& path) const {
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url(path).c_str());
    // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
    // needs. Returning less than was handed over would abort the transfer.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
      static_cast<std::string*>(out)->append(data, size * n);
      return size * n;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return body;
  }
  // The name is put into the query as it is, so it must need no escaping.
  Json stats(const std::string& name) const { return Json::parse(get("/stats?name=" + name)); }
  int connections() const { return std::stoi(get("/connections")); }

 private:
  std::string scheme_;
  GPid pid_ = 0;
  int port_ = 0;
};

}  // namespace lumaret::testing
