/*
 * Clears what the web views and the HTTP bridge hold from servers, on request or at a start after
 * a failed clear. clear_web_cache starts WebKit's asynchronous clear on the UI thread and waits
 * for the answer through a shared promise. A failure leaves a mark file;
 * clear_web_cache_left_behind looks for it and removes it once WebKit reports success.
 */
#include "shell/web_cache.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "shell/plugins/plugins.h"
#include "shell/server_files.h"
#include "shell/shell.h"

namespace lumaret::shell {
namespace {

namespace fs = std::filesystem;

constexpr auto kLimit = std::chrono::seconds(30);

// The kinds of data that hold answers to the pages' requests, or what servers set with them.
// Local storage is the page's own (its settings) and stays.
constexpr auto kRequestData = static_cast<WebKitWebsiteDataTypes>(
    WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_OFFLINE_APPLICATION_CACHE |
    WEBKIT_WEBSITE_DATA_DOM_CACHE | WEBKIT_WEBSITE_DATA_COOKIES);

// Names the clear that did not happen, so the next start does it; it holds nothing else.
constexpr const char* kLeftBehindMark = ".web-cache-to-clear";

std::optional<fs::path> mark_path(const ShellApp& app) {
  // Without a cache folder there is no mark; make_web_context then keeps the website data in
  // memory only, so no later start has any to clear.
  if (!app.folders().cache) return std::nullopt;
  return *app.folders().cache / kLeftBehindMark;
}

void leave_mark(const ShellApp& app) {
  if (auto path = mark_path(app)) {
    std::error_code ignored;
    fs::create_directories(path->parent_path(), ignored);
    std::ofstream(*path) << "";
  }
}

using Done = std::promise<std::string>;  // empty, or the reason it failed

void on_cleared(GObject* manager, GAsyncResult* result, gpointer data) {
  // Takes over the heap-held share made in clear_web_cache. That share keeps the promise alive
  // when the waiting task has already given up, so a late answer still has somewhere to go.
  std::unique_ptr<std::shared_ptr<Done>> done(static_cast<std::shared_ptr<Done>*>(data));
  GError* error = nullptr;
  if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, &error)) {
    (*done)->set_value("");
  } else {
    (*done)->set_value(error ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

Outcome failed(const ShellApp& app, const std::string& reason) {
  leave_mark(app);
  return Outcome::fail("Lumaret could not clear its web cache: " + reason);
}

}  // namespace

Outcome clear_web_cache(ShellApp& app) {
  auto done = std::make_shared<Done>();
  auto finished = done->get_future();
  bool started = false;
  // The lambda borrows this function's locals, so run_on_ui must not return before it has run. The
  // server files and cookies go first, which clears them even when there is no web view.
  app.run_on_ui([&] {
    forget_server_files();
    forget_http_cookies(app);
    Shell* shell = current_shell();
    if (!shell || !shell->web_context()) return;
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(shell->web_context());
    webkit_website_data_manager_clear(manager, kRequestData, 0, nullptr, on_cleared, new std::shared_ptr<Done>(done));
    started = true;
  });
  if (!started) return failed(app, "there is no web view.");
  // on_cleared is delivered by the UI thread's loop, so waiting on that thread would block the
  // answer until the limit ran out.
  if (finished.wait_for(kLimit) != std::future_status::ready) return failed(app, "WebKit did not answer in time.");
  const std::string error = finished.get();
  if (!error.empty()) return failed(app, error);
  return Outcome::ok();
}

void clear_web_cache_left_behind(WebKitWebContext* context, const ShellApp& app) {
  auto path = mark_path(app);
  std::error_code ignored;
  if (!path || !fs::exists(*path, ignored)) return;
  forget_server_files();
  forget_http_cookies(app);
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
  webkit_website_data_manager_clear(
      manager, kRequestData, 0, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<fs::path> mark(static_cast<fs::path*>(data));
        // The mark goes only after a successful clear; on failure it stays and the following start
        // tries again.
        if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr)) {
          std::error_code ignored;
          fs::remove(*mark, ignored);
        }
      },
      new fs::path(*path));
}

}  // namespace lumaret::shell
