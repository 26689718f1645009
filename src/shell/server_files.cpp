#include "shell/server_files.h"

#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "shell/plugins/http_address.h"

namespace lumaret::shell {
namespace {

namespace fs = std::filesystem;

// A request for a server the page has not named yet waits this long for it: the page names the
// server it connected to at once, but its first images may be asked for before that arrives.
constexpr gint64 kWaitForServerUs = 10 * G_USEC_PER_SEC;

// As many connections as WebKitGTK's own network session opens for plain addresses (6 per host,
// 17 in all): a screen of posters arrives side by side, as it did before the scheme.
constexpr guint kConnectionsPerServer = 6;
constexpr guint kConnections = 17;

// A server that sends nothing for this long (no head, or a body that stops) fails that file, so
// a silent answer holds one connection for this long at most and never the others.
constexpr guint kSilenceSeconds = 15;

// Kept answers, in the cache folder; the oldest go first beyond this size.
constexpr const char* kKeptFolder = "server-files";
constexpr guint kKeptBytes = 256 * 1024 * 1024;
// The list of kept answers is written this long after the last answer, and at exit.
constexpr guint kKeepAfterSeconds = 2;

// A scheme request under way. WebKit lets go of a request whose load it stopped (the page's loads
// stopped, a page left or reloaded, a view closed) and says nothing else; the weak reference then
// cancels the fetch. An image removed from the page, or given another address, is not such a
// load: WebKit keeps its request until the answer ends, so its fetch runs on.
struct InFlight {
  WebKitURISchemeRequest* request;  // null once WebKit has let go of it
  SoupMessage* message;
  GCancellable* cancellable;
};

struct Waiting {
  WebKitURISchemeRequest* request;  // weak, as above
  gint64 since;
};

// Everything here lives on the UI thread.
struct Served {
  SoupSession* session = nullptr;
  SoupCache* kept = nullptr;  // null without a cache folder
  std::optional<fs::path> kept_folder;
  guint keep_timer = 0;
  std::optional<ServedServer> server;
  std::set<InFlight*> in_flight;
  std::vector<std::unique_ptr<Waiting>> waiting;
  guint waiting_timer = 0;
};

Served& served() {
  static Served s;
  return s;
}

void finish_error(WebKitURISchemeRequest* request, GQuark domain, int code, const std::string& text) {
  GError* error = g_error_new_literal(domain, code, text.c_str());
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

void watch(Waiting& w) { g_object_add_weak_pointer(G_OBJECT(w.request), reinterpret_cast<gpointer*>(&w.request)); }

void unwatch(Waiting& w) {
  if (w.request) g_object_remove_weak_pointer(G_OBJECT(w.request), reinterpret_cast<gpointer*>(&w.request));
}

void on_request_gone(gpointer data, GObject*) {
  auto* flight = static_cast<InFlight*>(data);
  flight->request = nullptr;
  g_cancellable_cancel(flight->cancellable);
}

SoupSession* session() {
  Served& s = served();
  if (s.session) return s.session;
  s.session = soup_session_new_with_options("max-conns-per-host", kConnectionsPerServer, "max-conns", kConnections,
                                            "timeout", kSilenceSeconds, "idle-timeout", 60, nullptr);
  if (s.kept) soup_session_add_feature(s.session, SOUP_SESSION_FEATURE(s.kept));
  return s.session;
}

void keep_soon() {
  Served& s = served();
  if (!s.kept || s.keep_timer) return;
  s.keep_timer = g_timeout_add_seconds(kKeepAfterSeconds, +[](gpointer) -> gboolean {
    served().keep_timer = 0;
    soup_cache_dump(served().kept);
    return G_SOURCE_REMOVE;
  }, nullptr);
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<InFlight> flight(static_cast<InFlight*>(data));
  served().in_flight.erase(flight.get());
  GError* error = nullptr;
  GInputStream* body = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  // Held for the answer: finishing it may drop WebKit's own reference.
  WebKitURISchemeRequest* request = flight->request;
  if (request) {
    g_object_weak_unref(G_OBJECT(request), on_request_gone, flight.get());
    g_object_ref(request);
  }
  if (!body) {
    if (request) {
      if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        finish_error(request, G_IO_ERROR, G_IO_ERROR_TIMED_OUT,
                     "The server sent nothing for " + std::to_string(kSilenceSeconds) + " seconds.");
      } else {
        webkit_uri_scheme_request_finish_error(request, error);
      }
    }
    g_error_free(error);
  } else if (request) {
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
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    keep_soon();
  }
  if (body) g_object_unref(body);
  if (request) g_object_unref(request);
  g_object_unref(flight->message);
  g_object_unref(flight->cancellable);
}

void fetch(WebKitURISchemeRequest* request, const std::string& path_and_query) {
  Served& s = served();
  const std::string address = s.server->address + path_and_query;
  SoupMessage* message = soup_message_new("GET", address.c_str());
  if (!message) return finish_error(request, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "not a server address");
  // The token goes in a header, to this server only: a redirect is answered as it is.
  soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  soup_message_headers_append(soup_message_get_request_headers(message), "X-Plex-Token", s.server->token.c_str());
  auto* flight = new InFlight{request, message, g_cancellable_new()};
  g_object_weak_ref(G_OBJECT(request), on_request_gone, flight);
  s.in_flight.insert(flight);
  soup_session_send_async(session(), message, G_PRIORITY_DEFAULT, flight->cancellable, on_sent, flight);
}

void finish_waiting_too_long() {
  Served& s = served();
  const gint64 now = g_get_monotonic_time();
  std::erase_if(s.waiting, [now](const std::unique_ptr<Waiting>& w) {
    if (w->request && now - w->since < kWaitForServerUs) return false;
    if (w->request) {
      WebKitURISchemeRequest* request = w->request;
      unwatch(*w);
      finish_error(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no connected server of that name");
    }
    return true;
  });
}

void serve(WebKitURISchemeRequest* request) {
  auto parts = parts_of(webkit_uri_scheme_request_get_uri(request));
  if (!parts) return finish_error(request, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "not a server file address");
  if (is_current(parts->machine_id)) return fetch(request, parts->path_and_query);
  Served& s = served();
  s.waiting.push_back(std::make_unique<Waiting>(Waiting{request, g_get_monotonic_time()}));
  watch(*s.waiting.back());
  if (!s.waiting_timer) {
    s.waiting_timer = g_timeout_add_seconds(1, +[](gpointer) -> gboolean {
      finish_waiting_too_long();
      if (!served().waiting.empty()) return G_SOURCE_CONTINUE;
      served().waiting_timer = 0;
      return G_SOURCE_REMOVE;
    }, nullptr);
  }
}

void set_server(std::optional<ServedServer> server) {
  Served& s = served();
  const std::vector<InFlight*> before(s.in_flight.begin(), s.in_flight.end());
  for (InFlight* flight : before) g_cancellable_cancel(flight->cancellable);
  s.server = std::move(server);
  if (!s.server) return;
  std::vector<std::pair<WebKitURISchemeRequest*, std::string>> ready;
  std::erase_if(s.waiting, [&](const std::unique_ptr<Waiting>& w) {
    if (!w->request) return true;
    auto parts = parts_of(webkit_uri_scheme_request_get_uri(w->request));
    if (!parts || !is_current(parts->machine_id)) return false;
    ready.emplace_back(w->request, parts->path_and_query);
    unwatch(*w);
    return true;
  });
  for (const auto& [request, path_and_query] : ready) fetch(request, path_and_query);
}

std::string text_of(const CommandArgs& args, const Json& record, const char* key) {
  const Json* value = record.contains(key) ? &record[key] : nullptr;
  if (!value || !value->is_string() || value->get<std::string>().empty()) {
    args.fail("server", std::string("expected a non-empty text `") + key + "`");
  }
  return value->get<std::string>();
}

void open_kept(const fs::path& cache_folder) {
  Served& s = served();
  s.kept_folder = cache_folder / kKeptFolder;
  if (g_mkdir_with_parents(s.kept_folder->c_str(), 0700) != 0) {
    s.kept_folder.reset();
    return;
  }
  // One user's cache: answers marked private are kept too.
  s.kept = soup_cache_new(s.kept_folder->c_str(), SOUP_CACHE_SINGLE_USER);
  soup_cache_set_max_size(s.kept, kKeptBytes);
  soup_cache_load(s.kept);
}

}  // namespace

void register_server_files(WebKitWebContext* context, const std::optional<fs::path>& cache_folder) {
  if (cache_folder) open_kept(*cache_folder);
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

void forget_server_files() {
  Served& s = served();
  if (s.keep_timer) g_source_remove(s.keep_timer);
  s.keep_timer = 0;
  if (s.kept) soup_cache_clear(s.kept);
  // The list of kept answers too (libsoup leaves its own files in place).
  if (!s.kept_folder) return;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(*s.kept_folder, ignored)) fs::remove_all(entry.path(), ignored);
}

void keep_server_files() {
  Served& s = served();
  if (!s.kept) return;
  if (s.keep_timer) g_source_remove(s.keep_timer);
  s.keep_timer = 0;
  // Answers still being written are left out of the list: have them finish first (libsoup
  // gives them 10 s at most).
  if (s.session) soup_cache_flush(s.kept);
  soup_cache_dump(s.kept);
}

}  // namespace lumaret::shell
