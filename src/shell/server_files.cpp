#include "shell/server_files.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "shell/plugins/http_address.h"

namespace lumaret::shell {
namespace {

// A request for a server the page has not named yet waits this long for it: the page names the
// server it connected to at once, but its first images may be asked for before that arrives.
constexpr gint64 kWaitForServerUs = 10 * G_USEC_PER_SEC;

struct Waiting {
  WebKitURISchemeRequest* request;
  gint64 since;
};

// Everything here lives on the UI thread.
struct Served {
  SoupSession* session = nullptr;
  std::optional<ServedServer> server;
  GCancellable* cancellable = nullptr;  // the current server's requests
  std::vector<Waiting> waiting;
  guint waiting_timer = 0;
};

Served& served() {
  static Served s;
  return s;
}

void finish_error(WebKitURISchemeRequest* request, GQuark domain, int code, const char* text) {
  GError* error = g_error_new_literal(domain, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

struct Parts {
  std::string machine_id;
  std::string path_and_query;
};

std::optional<Parts> parts_of(const char* uri) {
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
  if (!parsed) return std::nullopt;
  Parts parts;
  const char* host = g_uri_get_host(parsed);
  const char* path = g_uri_get_path(parsed);
  const char* query = g_uri_get_query(parsed);
  if (host) parts.machine_id = host;
  parts.path_and_query = path && *path ? path : "/";
  if (query) parts.path_and_query += std::string("?") + query;
  g_uri_unref(parsed);
  if (parts.machine_id.empty() || parts.path_and_query.front() != '/') return std::nullopt;
  return parts;
}

bool is_current(const std::string& machine_id) {
  const auto& server = served().server;
  return server && g_ascii_strcasecmp(server->machine_id.c_str(), machine_id.c_str()) == 0;
}

struct InFlight {
  WebKitURISchemeRequest* request;
  SoupMessage* message;
};

void on_sent(GObject* session, GAsyncResult* result, gpointer data) {
  std::unique_ptr<InFlight> flight(static_cast<InFlight*>(data));
  GError* error = nullptr;
  GInputStream* body = soup_session_send_finish(SOUP_SESSION(session), result, &error);
  if (!body) {
    webkit_uri_scheme_request_finish_error(flight->request, error);
    g_error_free(error);
  } else {
    SoupMessageHeaders* got = soup_message_get_response_headers(flight->message);
    const bool plain_length = soup_message_headers_get_encoding(got) == SOUP_ENCODING_CONTENT_LENGTH &&
                              !soup_message_headers_get_one(got, "Content-Encoding");
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(body, plain_length ? soup_message_headers_get_content_length(got) : -1);
    webkit_uri_scheme_response_set_status(response, soup_message_get_status(flight->message),
                                          soup_message_get_reason_phrase(flight->message));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const char* name : {"Content-Type", "Cache-Control", "Last-Modified", "ETag"}) {
      if (const char* value = soup_message_headers_get_one(got, name)) soup_message_headers_append(headers, name, value);
    }
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(flight->request, response);
    g_object_unref(response);
    g_object_unref(body);
  }
  g_object_unref(flight->message);
  g_object_unref(flight->request);
}

void fetch(WebKitURISchemeRequest* request, const std::string& path_and_query) {
  Served& s = served();
  const std::string address = s.server->address + path_and_query;
  SoupMessage* message = soup_message_new("GET", address.c_str());
  if (!message) return finish_error(request, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "not a server address");
  // The token goes in a header, to this server only: a redirect is answered as it is.
  soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  soup_message_headers_append(soup_message_get_request_headers(message), "X-Plex-Token", s.server->token.c_str());
  if (!s.session) s.session = soup_session_new_with_options("timeout", 60, "idle-timeout", 60, nullptr);
  g_object_ref(request);
  soup_session_send_async(s.session, message, G_PRIORITY_DEFAULT, s.cancellable, on_sent,
                          new InFlight{request, message});
}

void serve(WebKitURISchemeRequest* request) {
  auto parts = parts_of(webkit_uri_scheme_request_get_uri(request));
  if (!parts) return finish_error(request, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "not a server file address");
  if (is_current(parts->machine_id)) return fetch(request, parts->path_and_query);
  g_object_ref(request);
  served().waiting.push_back({request, g_get_monotonic_time()});
  if (!served().waiting_timer) {
    served().waiting_timer = g_timeout_add_seconds(1, +[](gpointer) -> gboolean {
      Served& s = served();
      const gint64 now = g_get_monotonic_time();
      std::erase_if(s.waiting, [now](const Waiting& w) {
        if (now - w.since < kWaitForServerUs) return false;
        finish_error(w.request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no connected server of that name");
        g_object_unref(w.request);
        return true;
      });
      if (!s.waiting.empty()) return G_SOURCE_CONTINUE;
      s.waiting_timer = 0;
      return G_SOURCE_REMOVE;
    }, nullptr);
  }
}

void set_server(std::optional<ServedServer> server) {
  Served& s = served();
  if (s.cancellable) {
    g_cancellable_cancel(s.cancellable);
    g_object_unref(s.cancellable);
    s.cancellable = nullptr;
  }
  s.server = std::move(server);
  if (!s.server) return;
  s.cancellable = g_cancellable_new();
  std::vector<Waiting> ready;
  std::erase_if(s.waiting, [&](const Waiting& w) {
    auto parts = parts_of(webkit_uri_scheme_request_get_uri(w.request));
    if (!parts || !is_current(parts->machine_id)) return false;
    ready.push_back(w);
    return true;
  });
  for (const Waiting& w : ready) {
    fetch(w.request, parts_of(webkit_uri_scheme_request_get_uri(w.request))->path_and_query);
    g_object_unref(w.request);
  }
}

std::string text_of(const CommandArgs& args, const Json& record, const char* key) {
  const Json* value = record.contains(key) ? &record[key] : nullptr;
  if (!value || !value->is_string() || value->get<std::string>().empty()) {
    args.fail("server", std::string("expected a non-empty text `") + key + "`");
  }
  return value->get<std::string>();
}

}  // namespace

void register_server_files(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(
      context, kServerFileScheme, +[](WebKitURISchemeRequest* request, gpointer) { serve(request); }, nullptr,
      nullptr);
  // As secure as the app pages that show its images, so nothing counts them as mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        kServerFileScheme);
}

Outcome server_files(const CommandArgs& args) {
  const Json record = args.json("server");
  if (record.is_null()) {
    set_server(std::nullopt);
    return Outcome::ok();
  }
  if (!record.is_object()) args.fail("server", "invalid type: " + describe(record) + ", expected an object or null");
  ServedServer server{text_of(args, record, "machineId"), text_of(args, record, "address"), text_of(args, record, "token")};
  auto address = http_address(server.address);
  if (!address) args.fail("server", "the address must be an http or https address");
  server.address = *address;
  while (!server.address.empty() && server.address.back() == '/') server.address.pop_back();
  set_server(std::move(server));
  return Outcome::ok();
}

}  // namespace lumaret::shell
