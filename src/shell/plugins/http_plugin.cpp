// "http": the page's fetch, carried out natively (see http_engine.h).
#include <glib.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>

#include "base/redact.h"
#include "shell/plugins/cookie_jar.h"
#include "shell/plugins/http_address.h"
#include "shell/plugins/http_engine.h"
#include "shell/plugins/plugin_args.h"
#include "shell/plugins/plugins.h"

namespace lumaret::shell {
namespace {

// RFC 9110 token characters: method and header names.
bool is_token(std::string_view s) {
  // The cast keeps a char above 127 from reaching isalnum as a negative number, which is
  // undefined.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// As a browser's fetch does, the six common methods are matched without regard to case.
std::string normalize_method(std::string method) {
  std::string upper = method;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // "post" becomes "POST", while a method outside this list, such as "patch", is returned as it
  // was given.
  for (const char* known : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"}) {
    if (upper == known) return upper;
  }
  return method;
}

std::string decode_base64(const PluginArgs& args, std::string_view key, const std::string& text) {
  // Checked beforehand because g_base64_decode reports no error. The length must be a multiple of
  // 4, so text without its padding is refused.
  bool valid = text.size() % 4 == 0 && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
  });
  if (!valid) args.fail(key, "invalid base64 text");
  gsize size = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &size);
  // Built from the size, not as a C string, since the decoded bytes may contain zeros.
  std::string out(reinterpret_cast<const char*>(bytes), size);
  g_free(bytes);
  return out;
}

HttpRequest read_request(const PluginArgs& args) {
  HttpRequest r;
  std::string url = args.string("url");
  std::optional<std::string> address = http_address(url);
  if (!address) throw ArgError("url not allowed on the configured scope: " + url);
  // The engine gets the text that libcurl wrote back, not the page's, so the address checked is
  // the address requested.
  r.url = std::move(*address);
  r.method = normalize_method(args.optional_string("method", "GET"));
  if (!is_token(r.method)) args.fail("method", "invalid method " + Json(r.method).dump());
  if (const Json* headers = args.optional("headers")) {
    if (!headers->is_array()) args.fail("headers", "invalid type: " + describe(*headers) + ", expected a sequence");
    for (const Json& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        args.fail("headers", "each header must be a pair of strings");
      }
      std::string name = pair[0].get<std::string>();
      std::string value = pair[1].get<std::string>();
      // A token has no colon, semicolon or space, so the "name: value" line that start() builds
      // for curl splits where it should.
      if (!is_token(name)) args.fail("headers", "invalid header name " + Json(name).dump());
      // The length 3 keeps the zero byte in the set. A line break would let a value add header
      // lines of its own, and a zero would cut the line short, as curl reads it as a C string.
      if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        args.fail("headers", "invalid value for header " + name);
      }
      r.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  // An absent body leaves r.body unset, which start() treats differently from an empty one: a GET
  // with an empty body does not take the plain GET path.
  if (const Json* body = args.optional("body")) {
    if (!body->is_string()) args.fail("body", "invalid type: " + describe(*body) + ", expected base64 text");
    r.body = decode_base64(args, "body", body->get<std::string>());
  }
  return r;
}

Json read_request_id(const PluginArgs& args) {
  Json id = args.json("requestId");
  // The id keeps its type, so 7 and "7" are two ids and a cancel has to use the same type as its
  // fetch.
  if (!id.is_number_integer() && !id.is_string()) {
    args.fail("requestId", "invalid type: " + describe(id) + ", expected an integer or a string");
  }
  return id;
}

// The engine starts with the first request; everything here runs on the UI thread.
struct Slot {
  // Null until the first fetch or body read; a cancel or a page load does not create it.
  std::unique_ptr<HttpEngine> engine;
};

// The running plugin's slot, for forget_http_cookies.
std::weak_ptr<Slot>& live_slot() {
  // Weak, so it does not keep the engine alive once the plugin is gone. A plugin built later takes
  // the place of an earlier one.
  static std::weak_ptr<Slot> slot;
  return slot;
}

class HttpPlugin : public Plugin {
 public:
  // slot_ already exists here: its default initializer runs before the constructor's body.
  HttpPlugin() { live_slot() = slot_; }

  std::string_view name() const override { return "http"; }

  bool invoke(PluginCall& call) override {
    const std::string& command = call.command;
    if (command == "fetch") {
      run_guarded(call, [&](const PluginArgs& args) {
        // Both reads come before engine(), so a call with bad arguments does not start the engine.
        Json request_id = read_request_id(args);
        HttpRequest request = read_request(args);
        engine(*call.app).fetch(call.window, std::move(request_id), std::move(request), call.reply);
      });
    } else if (command == "fetch_read_body") {
      run_guarded(call, [&](const PluginArgs& args) {
        engine(*call.app).read_body(call.window, args.u64("bodyId"), call.reply);
      });
    } else if (command == "fetch_cancel") {
      run_guarded(call, [&](const PluginArgs& args) {
        Json request_id = read_request_id(args);
        if (slot_->engine) slot_->engine->cancel_request(call.window, std::move(request_id));
        // Answered whether or not the id was known, and without waiting for the engine's thread to
        // carry out the cancel.
        call.reply.resolve();
      });
    } else if (command == "fetch_cancel_body") {
      run_guarded(call, [&](const PluginArgs& args) {
        std::uint64_t body_id = args.u64("bodyId");
        if (slot_->engine) slot_->engine->cancel_body(call.window, body_id);
        call.reply.resolve();
      });
    } else if (command == "fetch_send") {
      call.reply.reject("http.fetch_send is not supported");
    } else {
      return false;
    }
    return true;
  }

  // A page that reloads or goes away leaves nothing open behind.
  void on_web_view(WebKitWebView* view, std::string_view label) override {
    // GLib calls this when a handler is disconnected. Each connection frees its own data, so the
    // two handlers below must not share one Watch.
    auto forget = [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); };
    g_signal_connect_data(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, Watch* w) {
                            if (event == WEBKIT_LOAD_STARTED) w->drop();
                          }),
                          new Watch{slot_, std::string(label)}, forget, GConnectFlags(0));
    g_signal_connect_data(view, "destroy", G_CALLBACK(+[](WebKitWebView*, Watch* w) { w->drop(); }),
                          new Watch{slot_, std::string(label)}, forget, GConnectFlags(0));
  }

 private:
  // Ties a web view's signals to the engine without owning it: if the view outlives the plugin,
  // lock() gives null and drop() does nothing.
  struct Watch {
    std::weak_ptr<Slot> slot;
    std::string label;
    void drop() const {
      if (auto s = slot.lock(); s && s->engine) s->engine->drop_window(label);
    }
  };

  HttpEngine& engine(const ShellApp& app) {
    // The cookie folder is fixed at this point; the engine keeps it for as long as it lives.
    if (!slot_->engine) slot_->engine = std::make_unique<HttpEngine>(app.folders().cache);
    return *slot_->engine;
  }

  // Shared only so that the watches and live_slot() can hold weak references to it.
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

}  // namespace

std::unique_ptr<Plugin> make_http_plugin() { return std::make_unique<HttpPlugin>(); }

void forget_http_cookies(const ShellApp& app) {
  // A running engine has to do this itself: it also holds cookies in memory and could write a
  // removed file again.
  if (auto slot = live_slot().lock(); slot && slot->engine) {
    slot->engine->forget_cookies();
  } else if (app.folders().cache) {
    // Not started this run: what an earlier run kept is only in the file.
    std::error_code ignored;
    // With an error_code remove() does not throw, and a file that is not there needs no handling.
    std::filesystem::remove(*app.folders().cache / kCookieFileName, ignored);
  }
}

}  // namespace lumaret::shell
