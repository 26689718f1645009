#include "shell/web_cache.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "shell/shell.h"

namespace lumaret::shell {
namespace {

constexpr auto kLimit = std::chrono::seconds(30);

// The kinds of data that hold answers to the pages' requests, or what servers set with them.
// Local storage is the page's own (its settings) and stays.
constexpr auto kRequestData = static_cast<WebKitWebsiteDataTypes>(
    WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_OFFLINE_APPLICATION_CACHE |
    WEBKIT_WEBSITE_DATA_DOM_CACHE | WEBKIT_WEBSITE_DATA_COOKIES);

using Done = std::promise<std::string>;  // empty, or the reason it failed

void on_cleared(GObject* manager, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Done>> done(static_cast<std::shared_ptr<Done>*>(data));
  GError* error = nullptr;
  if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, &error)) {
    (*done)->set_value("");
  } else {
    (*done)->set_value(error ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

}  // namespace

Outcome clear_web_cache(ShellApp& app) {
  auto done = std::make_shared<Done>();
  auto finished = done->get_future();
  bool started = false;
  app.run_on_ui([&] {
    Shell* shell = current_shell();
    if (!shell || !shell->web_context()) return;
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(shell->web_context());
    webkit_website_data_manager_clear(manager, kRequestData, 0, nullptr, on_cleared, new std::shared_ptr<Done>(done));
    started = true;
  });
  if (!started) return Outcome::fail("Lumaret could not clear its web cache: there is no web view.");
  if (finished.wait_for(kLimit) != std::future_status::ready) {
    return Outcome::fail("Lumaret could not clear its web cache: WebKit did not answer in time.");
  }
  const std::string error = finished.get();
  if (!error.empty()) return Outcome::fail("Lumaret could not clear its web cache: " + error);
  return Outcome::ok();
}

}  // namespace lumaret::shell
