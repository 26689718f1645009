#include "shell/web_context.h"

#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <array>

#include "downloads/downloads.h"
#include "shell/assets.h"
#include "shell/content_policy.h"
#include "shell/local_files.h"
#include "shell/main_window.h"
#include "shell/server_files.h"
#include "shell/shell.h"

namespace lumaret::shell {
namespace {

// The stream stays the caller's, who drops its own reference afterwards; the response holds one of
// its own. A null type sends no content type.
void finish(WebKitURISchemeRequest* request, int status, GInputStream* body, gint64 size, const char* type,
            bool with_policy) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  if (type) webkit_uri_scheme_response_set_content_type(response, type);
  // Headers given here replace the response's own, the content type among them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (type) soup_message_headers_append(headers, "Content-Type", type);
  if (with_policy) soup_message_headers_append(headers, "Content-Security-Policy", kContentPolicy);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes ownership of the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_empty(WebKitURISchemeRequest* request, int status) {
  GInputStream* empty = g_memory_input_stream_new();
  finish(request, status, empty, 0, "text/plain", false);
  g_object_unref(empty);
}

void serve_app(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const Asset* asset = find_asset(path ? path : "");
  auto bytes = asset ? asset_bytes(*asset) : std::nullopt;
  if (!bytes) {
    // An unknown path fails the load with an error instead of answering with a status, unlike
    // serve_asset, which replies with an empty body.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gint64 size = static_cast<gint64>(bytes->size());
  // The text moves to the heap so it can outlive this call: WebKit may read the stream later. The
  // free function deletes it when the last reference to the bytes goes, which the stream holds
  // after the unrefs below.
  auto* owned = new std::string(std::move(*bytes));
  GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  finish(request, 200, stream, size, std::string(content_type(asset->path)).c_str(), true);
  g_object_unref(stream);
  g_bytes_unref(data);
}

// Local files for the page: the files the download records name (their media and artwork, in
// whichever folder they were downloaded to) and the resource folder; nothing else, so a
// download folder set to "/" opens no other file.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const std::array<std::filesystem::path, 1> folders{shell->folders().resource};
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::filesystem::path path = local_path_of(uri ? uri : "");
  // try_get may find no download state; only the resource folder can then supply a file.
  auto* downloads = shell->states().try_get<downloads::Downloads>();
  // The record's own text is opened: the asked one may differ by a ".." that, after a link,
  // leads somewhere else.
  auto written = !path.empty() && downloads ? downloads->written_file(path) : std::nullopt;
  // A recorded file is opened together with its recorded identities; any other path, including an
  // empty one, has to pass the check against the resource folder.
  LocalFile file = written ? open_written_file(written->path, written->identities) : open_in_folders(path, folders);
  if (file.status != 200) return finish_empty(request, file.status);
  // Size and content both come from the descriptor already open, so replacing the file at that
  // path in between cannot pair one file's length with another's bytes.
  struct stat st {};
  fstat(file.fd, &st);
  // TRUE gives the descriptor to the stream, which closes it; closing it here as well would close
  // it twice.
  GInputStream* stream = g_unix_input_stream_new(file.fd, TRUE);
  finish(request, 200, stream, st.st_size, std::string(content_type(file.real_path.string())).c_str(), false);
  g_object_unref(stream);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Lumaret");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     // The window is looked up when the driver asks, not when the session starts,
                     // so a main window created in between is found. Without one the driver gets
                     // no view.
                     auto main = static_cast<Shell*>(d)->host_window("main");
                     return main ? main->page().view() : nullptr;
                   }),
                   shell);
}

}  // namespace

WebKitWebContext* make_web_context(Shell& shell) {
  const Folders& folders = shell.folders();
  WebKitWebsiteDataManager* data = nullptr;
  // Both folders are needed for persistent data: with only one of them set, the context is
  // ephemeral and nothing is written to disk.
  if (folders.data && folders.cache) {
    data = webkit_website_data_manager_new("base-data-directory", (*folders.data / "webview").c_str(),
                                           "base-cache-directory", (*folders.cache / "webview").c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the data manager.
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, "app", serve_app, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "asset", serve_asset, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  // Without folders of its own the program keeps nothing of the server's files either.
  register_server_files(context, folders.data && folders.cache ? folders.cache : std::nullopt);
  // Added while the context is built, so it runs with the other added handlers, after the plugins'
  // exit handlers.
  shell.add_exit_handler([] { keep_server_files(); });

  webkit_web_context_set_automation_allowed(context, shell.options().automation);
  if (shell.options().automation) {
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return context;
}

void prefer_cpu_page_painting() { g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE); }

}  // namespace lumaret::shell
