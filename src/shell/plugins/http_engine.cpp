/*
 * Runs HTTP transfers on a thread that alone touches the transfer list and the cookie jar. Public
 * methods queue a closure that run() executes between rounds of curl_multi_perform, so the mutex
 * guards just queue_ and stopping_. A Transfer goes from kHeaders to kBody, or through kRedirect
 * back to kHeaders for the next hop. Body data passes from on_body into its buffer and out through
 * answer_read, a chunk for each read. A transfer leaves the list when it fails before its body, is
 * cancelled, or has its end or failure read.
 */
#include "shell/plugins/http_engine.h"

#include <curl/curl.h>
#include <glib.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "base/redact.h"
#include "platform/linux/stack_wipe.h"
#include "shell/plugins/cookie_jar.h"
#include "shell/plugins/http_address.h"

namespace lumaret::shell {
namespace {

// Header names ignore case; the ASCII fold gives the same answer whatever the locale.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return g_ascii_tolower(x) == g_ascii_tolower(y);
         });
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); });
}

void drop_headers(HeaderList& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& h) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return same_name(h.first, n); });
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Sockets are not handed down to the processes the program starts (the web views' helpers
// among them), which would keep a cancelled request's connection open.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace

class HttpEngine::Impl {
 public:
  explicit Impl(std::optional<std::filesystem::path> cookie_folder) : cookie_folder_(std::move(cookie_folder)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    share_ = curl_share_init();
    // Each transfer's handle joins this share, so cookies set by one request are sent by others.
    // No lock callbacks are set, so the share must stay on the engine's thread.
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    // Started last, because run() uses multi_ and share_ at once.
    thread_ = std::thread([this] { run(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    // run() drops its transfers and the jar as it ends, and these still use both handles, so the
    // cleanup has to wait for the join.
    thread_.join();
    curl_multi_cleanup(multi_);
    curl_share_cleanup(share_);
  }

  // Runs `op` on the engine's thread.
  void post(std::function<void()> op) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(op));
    }
    // A wakeup sent while run() is not polling makes its next poll return at once, so an op queued
    // just after the swap does not wait out the timeout.
    curl_multi_wakeup(multi_);
  }

  void fetch(std::string window, Json request_id, HttpRequest request, Reply reply) {
    // An id stays taken until its transfer is erased, which for an answered fetch means that the
    // body was read to its end or dropped. The same id in another window does not clash.
    if (find_request(window, request_id)) {
      reply.reject("Request id " + request_id.dump() + " is already in use");
      return;
    }
    // The list holds pointers, so the transfer keeps its address when the list grows; curl holds
    // that address as its private and callback data.
    auto owned = std::make_unique<Transfer>();
    Transfer* t = owned.get();
    t->engine = this;
    t->cookie_era = cookie_era_;
    t->window = std::move(window);
    t->request_id = std::move(request_id);
    t->request = std::move(request);
    t->fetch_reply = std::move(reply);
    transfers_.push_back(std::move(owned));
    // start() frees the transfer when it fails, so nothing may use t after this.
    start(t);
  }

  void read_body(const std::string& window, std::uint64_t body_id, Reply reply) {
    Transfer* t = find_body(window, body_id);
    if (!t) {
      reply.reject("No response body with id " + std::to_string(body_id));
      return;
    }
    // A transfer has room for one waiting reply; a second read would overwrite the first one's.
    if (t->read_reply) {
      reply.reject("The response body " + std::to_string(body_id) + " is already being read");
      return;
    }
    t->read_reply = std::move(reply);
    answer_read(t);
  }

  void cancel_request(const std::string& window, const Json& request_id) {
    if (Transfer* t = find_request(window, request_id)) drop(t);
  }

  void cancel_body(const std::string& window, std::uint64_t body_id) {
    if (Transfer* t = find_body(window, body_id)) drop(t);
  }

  void forget_cookies() {
    // Moving the era marks the transfers already open as older than this call; end_of_headers
    // compares the two. The flags are cleared because the forget() below covers what they asked
    // for.
    ++cookie_era_;
    cookies_changed_ = false;
    stale_cookies_ = false;
    jar_->forget();
  }

  void drop_window(const std::string& window) {
    // drop() erases from transfers_, so the matches are collected before the first one goes.
    std::vector<Transfer*> doomed;
    for (auto& t : transfers_) {
      if (t->window == window) doomed.push_back(t.get());
    }
    for (Transfer* t : doomed) drop(t);
  }

 private:
  // One page request through its redirects, then its body. `easy` and `header_list` are freed by
  // release_handle, not by a destructor, so that must run before the transfer is erased. curl
  // writes into `error` and reads the request's body in place, so neither may move while the
  // handle lives.
  struct Transfer {
    enum class Phase { kHeaders, kRedirect, kBody };
    Impl* engine = nullptr;
    std::uint64_t cookie_era = 0;  // the cookie era it began in
    std::string window;
    Json request_id;
    HttpRequest request;
    int redirects = 0;
    // Null once the transfer has ended, though its body may still be waiting in the buffer.
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    // The response being received.
    Phase phase = Phase::kHeaders;
    long status = 0;
    std::string status_text;
    HeaderList headers;
    std::optional<std::string> location;
    Reply fetch_reply;
    // Its body.
    std::uint64_t body_id = 0;
    std::optional<Reply> read_reply;
    std::string buffer;
    // Bytes at the front of `buffer` that were already handed out; answer_read erases them in
    // batches.
    size_t consumed = 0;
    bool paused = false;
    bool finished = false;
    // Why the body broke off, reported only after the bytes that did arrive have been read.
    std::optional<std::string> failure;

    size_t buffered() const { return buffer.size() - consumed; }
  };

  void run() {
    // The jar is given share_, which has no locking, so it is built and reset on this thread.
    jar_.emplace(share_, cookie_folder_);
    for (;;) {
      std::vector<std::function<void()>> ops;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        // Swapping the queue out lets the ops run without the lock, so post() does not block while
        // they do.
        ops.swap(queue_);
      }
      for (auto& op : ops) op();
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        // The message is void once its easy handle leaves the multi handle, which is the first
        // thing on_done does, so its fields are copied out here.
        CURL* easy = msg->easy_handle;
        CURLcode result = msg->data.result;
        Transfer* t = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
        on_done(t, result);
      }
      // end_of_headers sets these flags inside curl's callbacks; they are acted on after
      // curl_multi_perform has returned. Forgetting takes the place of saving, which could keep
      // the cookies that are meant to go.
      if (stale_cookies_) {
        stale_cookies_ = false;
        cookies_changed_ = false;
        jar_->forget();
      } else if (cookies_changed_) {
        cookies_changed_ = false;
        jar_->save_if_changed();
      }
      // Requests carry the account's token: what building and answering them left on the
      // stack goes before the wait.
      platform::wipe_finished_calls();
      // Socket activity, curl's own timers or curl_multi_wakeup end the wait early; the 1000 ms
      // only bound a quiet one.
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    while (!transfers_.empty()) drop(transfers_.front().get());
    // Goes after the transfers, whose handles use the same share, and before the destructor frees
    // that share.
    jar_.reset();
  }

  Transfer* find_request(const std::string& window, const Json& request_id) {
    for (auto& t : transfers_) {
      if (t->window == window && t->request_id == request_id) return t.get();
    }
    return nullptr;
  }

  Transfer* find_body(const std::string& window, std::uint64_t body_id) {
    for (auto& t : transfers_) {
      // The phase test matters because body_id is 0 until the headers are answered: a read of body
      // 0 would otherwise match a request still under way.
      if (t->phase == Transfer::Phase::kBody && t->window == window && t->body_id == body_id) return t.get();
    }
    return nullptr;
  }

  void erase(Transfer* t) {
    std::erase_if(transfers_, [t](const auto& p) { return p.get() == t; });
  }

  // An easy handle has to leave the multi handle before its cleanup, and its header list has to
  // outlive it. The pointers are nulled so that a second call, as when drop() follows on_done(),
  // finds nothing to free.
  void release_handle(Transfer* t) {
    if (t->easy) {
      curl_multi_remove_handle(multi_, t->easy);
      curl_easy_cleanup(t->easy);
      t->easy = nullptr;
    }
    curl_slist_free_all(t->header_list);
    t->header_list = nullptr;
  }

  void drop(Transfer* t) {
    release_handle(t);
    t->fetch_reply.reject(kCancelledText);  // ignored once the headers were answered
    if (t->read_reply) t->read_reply->reject(kCancelledText);
    erase(t);
  }

  void fail_fetch(Transfer* t, const std::string& text) {
    release_handle(t);
    t->fetch_reply.reject(text);
    erase(t);
  }

  std::string failure_text(const Transfer* t, CURLcode result) const {
    // curl's error buffer is more exact than the general text for the code, but it can be empty.
    // The address goes into the message too and can carry a token, hence the redaction of the
    // whole.
    std::string reason = t->error[0] ? t->error : curl_easy_strerror(result);
    return redact_tokens("The request to " + t->request.url + " failed: " + reason);
  }

  // Builds a fresh handle from t->request, for the first request and again for each redirect hop.
  // On failure the fetch is rejected and t is freed.
  void start(Transfer* t) {
    t->easy = curl_easy_init();
    if (!t->easy) {
      fail_fetch(t, "The request to " + t->request.url + " could not be started");
      return;
    }
    CURL* e = t->easy;
    t->error[0] = '\0';
    curl_easy_setopt(e, CURLOPT_PRIVATE, t);
    curl_easy_setopt(e, CURLOPT_URL, t->request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, hop by hop, so each new address is checked and a token
    // header never goes to another origin.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // curl must not use signals for its timeouts in a program with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    // Without this, a proxy's answer to CONNECT would reach header_line and pass for the server's
    // response.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
    curl_easy_setopt(e, CURLOPT_SHARE, share_);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t);

    const HttpRequest& r = t->request;
    if (r.method == "HEAD") {
      // Setting only the method's name would leave curl waiting for a body that a HEAD response
      // does not have.
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.method == "GET" && !r.body) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      // As a browser does, POST, PUT and PATCH without a body send "Content-Length: 0".
      if (r.body || r.method == "POST" || r.method == "PUT" || r.method == "PATCH") {
        // curl does not copy POSTFIELDS, so the bytes must stay in t->request until the handle is
        // released. The explicit size lets a body contain zero bytes, where curl would otherwise
        // stop at the first.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body ? r.body->size() : 0));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body ? r.body->data() : "");
      }
      // POSTFIELDS makes the request a POST; this changes the method's name and keeps the body. A
      // GET with a body comes this way too, as does a DELETE without one, which sets no
      // POSTFIELDS.
      if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }

    for (const auto& [name, value] : r.headers) {
      // curl takes "X-Test:" as an order to leave the header out and "X-Test;" as a header with an
      // empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t->header_list = curl_slist_append(t->header_list, line.c_str());
    }
    // Nothing of curl's own that a browser would not send.
    if (!has_header(r.headers, "expect")) t->header_list = curl_slist_append(t->header_list, "Expect:");
    if (!has_header(r.headers, "content-type")) t->header_list = curl_slist_append(t->header_list, "Content-Type:");
    if (!has_header(r.headers, "user-agent")) curl_easy_setopt(e, CURLOPT_USERAGENT, "Lumaret");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);

    if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
      fail_fetch(t, "The request to " + r.url + " could not be started");
    }
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->engine->header_line(t, std::string_view(data, size * count));
    // Any other count would make curl abort the transfer.
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->phase != Transfer::Phase::kBody) return n;  // the body of a redirect
    // The limit is tested before the piece is added, so the buffer can pass it by one piece. A
    // read waits only while the buffer is empty, so the limit matters just when none is waiting.
    if (!t->read_reply && t->buffered() >= kBodyBufferLimit) {
      t->paused = true;  // curl keeps this piece and hands it over again once resumed
      return CURL_WRITEFUNC_PAUSE;
    }
    t->buffer.append(data, n);
    // `finished` is still false here, so answer_read cannot erase t while curl is inside its
    // callback.
    if (t->read_reply) t->engine->answer_read(t);
    return n;
  }

  void header_line(Transfer* t, std::string_view line) {
    if (t->phase == Transfer::Phase::kBody) return;  // trailers
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new response begins: an interim one, a redirect, or the final one.
      t->status = 0;
      t->status_text.clear();
      t->headers.clear();
      // A Location from an earlier hop or an interim answer must not be followed for this
      // response.
      t->location.reset();
      size_t code = line.find(' ');
      if (code != std::string_view::npos) {
        // For "HTTP/1.1 200 OK" the rest is "200 OK", which gives status 200 and text "OK".
        // "HTTP/2 204" leaves the text empty.
        std::string_view rest = line.substr(code + 1);
        t->status = std::strtol(std::string(rest.substr(0, 3)).c_str(), nullptr, 10);
        if (rest.size() > 4) t->status_text = trim(rest.substr(4));
      }
      return;
    }
    if (line.empty()) {
      end_of_headers(t);
      return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t->headers.empty()) {
      t->headers.back().second += " " + std::string(trim(line));  // a folded line
      return;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string name(trim(line.substr(0, colon)));
    std::string value(trim(line.substr(colon + 1)));
    // If Location is repeated, the last one is followed, while `headers` keeps them all.
    if (same_name(name, "location")) t->location = value;
    t->headers.emplace_back(std::move(name), std::move(value));
  }

  void end_of_headers(Transfer* t) {
    if (t->status < 200) return;  // an interim answer; the real one follows
    cookies_changed_ = true;
    // A request begun in era 0 that gets its headers after forget_cookies() moved the era to 1 may
    // have put old cookies back.
    if (t->cookie_era != cookie_era_) stale_cookies_ = true;
    // A redirect status without a Location goes to the page as an ordinary answer.
    if (is_redirect(t->status) && t->location) {
      t->phase = Transfer::Phase::kRedirect;
      return;
    }
    t->phase = Transfer::Phase::kBody;
    t->body_id = ++last_body_id_;
    Json headers = Json::array();
    for (const auto& [name, value] : t->headers) headers.push_back(Json::array({name, value}));
    t->fetch_reply.resolve(Json{{"status", t->status},
                                {"statusText", t->status_text},
                                {"url", t->request.url},
                                {"headers", std::move(headers)},
                                {"bodyId", t->body_id}});
  }

  void on_done(Transfer* t, CURLcode result) {
    // Only curl's side goes; the error text and the buffer stay in t for the steps below.
    release_handle(t);
    switch (t->phase) {
      case Transfer::Phase::kRedirect:
        if (result == CURLE_OK) {
          follow(t);
          return;
        }
        [[fallthrough]];
      case Transfer::Phase::kHeaders:
        fail_fetch(t, result != CURLE_OK ? failure_text(t, result)
                                         : "The server at " + t->request.url + " sent no response");
        return;
      case Transfer::Phase::kBody:
        t->finished = true;
        t->paused = false;
        if (result != CURLE_OK) t->failure = failure_text(t, result);
        // A read still waiting means that the buffer is empty, so this answers it with the end or
        // the failure and erases t.
        if (t->read_reply) answer_read(t);
        return;
    }
  }

  // Starts the next hop of a redirect, as a browser's fetch would.
  void follow(Transfer* t) {
    std::string from = t->request.url;
    std::optional<std::string> target = resolve_location(from, *t->location);
    // The resolved address can have any scheme, so it passes the same check as the page's own
    // address.
    std::optional<std::string> next = target ? http_address(*target) : std::nullopt;
    if (!next) {
      fail_fetch(t, "The server redirected to an address that is not allowed: " + target.value_or(*t->location));
      return;
    }
    // With a limit of 20 the twentieth redirect is still followed and the twenty-first fails the
    // fetch.
    if (++t->redirects > kRedirectLimit) {
      fail_fetch(t, "Too many redirects for " + from);
      return;
    }
    HttpRequest& r = t->request;
    // A 303 turns every method but HEAD into GET; 301 and 302 do so only for POST. A PUT answered
    // with 302 is therefore sent again as a PUT with its body, and 307 and 308 change nothing.
    bool to_get = (t->status == 303 && r.method != "HEAD") ||
                  ((t->status == 301 || t->status == 302) && r.method == "POST");
    if (to_get) {
      r.method = "GET";
      r.body.reset();
      drop_headers(r.headers, {"content-type", "content-length", "content-encoding", "content-language",
                               "content-location"});
    }
    // Later hops reuse r.headers, so a chain that returns to the first origin does not get these
    // headers back.
    if (origin_of(*next) != origin_of(from)) drop_headers(r.headers, {"authorization", "cookie", "x-plex-token"});
    r.url = std::move(*next);
    t->phase = Transfer::Phase::kHeaders;
    start(t);
  }

  // Answers the waiting read with the next chunk, or with the end, or leaves it waiting.
  void answer_read(Transfer* t) {
    if (t->buffered() > 0) {
      size_t take = std::min(t->buffered(), kBodyChunkLimit);
      Json answer{{"chunk", base64(std::string_view(t->buffer).substr(t->consumed, take))}, {"done", false}};
      t->consumed += take;
      // Erasing at each read would move the rest of the buffer every time. With 1 MiB buffered,
      // the first 256 KiB read leaves the front in place; the second brings `consumed` to 512 KiB,
      // half of the buffer, and both chunks are erased together.
      if (t->consumed * 2 >= t->buffer.size()) {
        t->buffer.erase(0, t->consumed);
        t->consumed = 0;
      }
      // Taken out before the transfer is resumed below: that can call on_body, which would answer
      // a read_reply still set a second time.
      Reply reply = std::move(*t->read_reply);
      t->read_reply.reset();
      reply.resolve(std::move(answer));
      if (t->paused && t->easy && t->buffered() < kBodyBufferLimit) {
        // Cleared before the call, because on_body may pause the transfer again within it.
        t->paused = false;
        curl_easy_pause(t->easy, CURLPAUSE_CONT);  // may hand over data at once
      }
      return;
    }
    if (!t->finished) return;
    Reply reply = std::move(*t->read_reply);
    t->read_reply.reset();
    if (t->failure) {
      reply.reject(*t->failure);
    } else {
      reply.resolve(Json{{"chunk", ""}, {"done", true}});
    }
    // The end was delivered, so the request id is free again and another read of this body is
    // rejected as unknown.
    erase(t);
  }

  std::optional<std::filesystem::path> cookie_folder_;
  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::optional<CookieJar> jar_;
  bool cookies_changed_ = false;
  // Cookies were forgotten, and a request begun before may have brought some back since.
  std::uint64_t cookie_era_ = 0;
  bool stale_cookies_ = false;
  std::uint64_t last_body_id_ = 0;
  std::vector<std::unique_ptr<Transfer>> transfers_;

  std::mutex mutex_;
  std::vector<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

HttpEngine::HttpEngine(std::optional<std::filesystem::path> cookie_folder)
    : impl_(std::make_unique<Impl>(std::move(cookie_folder))) {}

HttpEngine::~HttpEngine() = default;

void HttpEngine::fetch(std::string window, Json request_id, HttpRequest request, Reply reply) {
  // The raw pointer holds because Impl's destructor joins the thread that runs these closures.
  // std::function needs a copyable closure, so Reply has to be copyable even though it is moved on
  // here.
  impl_->post([impl = impl_.get(), window = std::move(window), request_id = std::move(request_id),
               request = std::move(request), reply = std::move(reply)]() mutable {
    impl->fetch(std::move(window), std::move(request_id), std::move(request), std::move(reply));
  });
}

void HttpEngine::read_body(std::string window, std::uint64_t body_id, Reply reply) {
  impl_->post([impl = impl_.get(), window = std::move(window), body_id, reply = std::move(reply)]() mutable {
    impl->read_body(window, body_id, std::move(reply));
  });
}

void HttpEngine::cancel_request(std::string window, Json request_id) {
  impl_->post([impl = impl_.get(), window = std::move(window), request_id = std::move(request_id)] {
    impl->cancel_request(window, request_id);
  });
}

void HttpEngine::cancel_body(std::string window, std::uint64_t body_id) {
  impl_->post([impl = impl_.get(), window = std::move(window), body_id] { impl->cancel_body(window, body_id); });
}

void HttpEngine::drop_window(std::string window) {
  impl_->post([impl = impl_.get(), window = std::move(window)] { impl->drop_window(window); });
}

void HttpEngine::forget_cookies() {
  impl_->post([impl = impl_.get()] { impl->forget_cookies(); });
}

}  // namespace lumaret::shell
