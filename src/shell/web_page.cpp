#include "shell/web_page.h"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/json_nesting.h"
#include "platform/linux/stack_wipe.h"
#include "shell/bridge_script.h"
#include "shell/capability.h"
#include "shell/shell.h"

namespace lumaret::shell {
namespace {

const char* const kAppPages[] = {"app://localhost/*", nullptr};

// Development builds hand the page the account-service and sign-in addresses named by
// LUMARET_DEV_ENDPOINTS (`make demo` points them at the fake services); the shipped build never
// reads it, so it keeps the public addresses.
std::optional<std::string> dev_endpoints() {
#ifdef LUMARET_DEV_BUILD
  if (const char* text = std::getenv("LUMARET_DEV_ENDPOINTS")) return std::string(text);
#endif
  return std::nullopt;
}

// The WebKit side of one accepted call; released on the UI thread once answered.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

Reply answer_for(Shell& shell, WebKitScriptMessageReply* reply, JSCValue* message) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  // Ordered, so an answer's keys reach the page in the order the command built them.
  return Reply([&shell, pending](bool ok, OrderedJson value) mutable {
    OrderedJson envelope = ok ? OrderedJson{{"ok", true}, {"value", std::move(value)}}
                              : OrderedJson{{"ok", false}, {"error", std::move(value)}};
    std::string text = envelope.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    // Moved out so that the last reference, and with it WebKit's reply, goes away on the UI thread.
    // Handed over as text and parsed by the bridge script: WebKit's own copy of an object to
    // the page would not keep the order of its keys.
    auto deliver = [p = std::move(pending), text = std::move(text)] {
      JSCValue* v = jsc_value_new_string(p->context, text.c_str());
      webkit_script_message_reply_return_value(p->reply, v);
      g_object_unref(v);
    };
    if (shell.on_ui_thread()) {
      deliver();
    } else {
      shell.post_to_ui(std::move(deliver));
    }
  });
}

// A text member of a message, or nothing. Messages arrive as WebKit's copies: plain data, so
// reading a member runs no code of the page, and nothing but these texts is ever converted.
// Read as bytes, so a NUL inside the text stays in it instead of ending it there.
std::optional<std::string> text_member(JSCValue* message, const char* name) {
  JSCValue* member = jsc_value_object_get_property(message, name);
  std::optional<std::string> text;
  if (jsc_value_is_string(member)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(member);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    text.emplace(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  g_object_unref(member);
  return text;
}

// The call's payload: JSON text of the arguments, or base64 bytes. A rejection text otherwise;
// nesting is measured on the text before it is read into a value.
std::variant<Payload, std::string> read_payload(JSCValue* message, const std::string& name) {
  if (auto bytes = text_member(message, "bytes")) {
    gsize size = 0;
    guchar* data = g_base64_decode(bytes->c_str(), &size);
    Bytes out(data, data + size);
    g_free(data);
    return Payload(std::move(out));
  }
  auto args = text_member(message, "args");
  if (!args) return std::string("The call is not a command call.");
  if (json_nests_deeper_than(*args, kMaxArgumentNesting)) {
    return "The arguments of " + name + " cannot be sent: they are nested more than " +
           std::to_string(kMaxArgumentNesting) + " levels deep.";
  }
  Json value = Json::parse(*args, nullptr, false);
  if (value.is_discarded()) return "The arguments of " + name + " cannot be sent: they are not JSON.";
  return Payload(std::move(value));
}

// Calls from any frame but the app origin's top frame get no answer: only that frame's bridge
// script knows the run's key. WebKit then resolves the message with undefined on its own.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* page = static_cast<WebPage*>(data);
  WebKitWebView* view = page->view();
  if (!view || !is_app_url(webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "")) return TRUE;
  if (!jsc_value_is_object(value)) return TRUE;
  Shell& shell = page->shell();
  if (text_member(value, "key") != shell.run_key()) return TRUE;
  // The call's texts (a password to store, say) pass through WebKit's frames above this one;
  // once the loop is back at its top, what they left on the stack is wiped.
  shell.post_to_ui(platform::wipe_finished_calls);

  Reply answer = answer_for(shell, reply, value);
  auto name = text_member(value, "name");
  if (!name) {
    answer.reject("The call is not a command call.");
    return TRUE;
  }
  auto payload = read_payload(value, *name);
  if (auto* refusal = std::get_if<std::string>(&payload)) {
    answer.reject(*refusal);
    return TRUE;
  }
  shell.handle_call(page->label(), view, std::move(*name), std::move(std::get<Payload>(payload)), std::move(answer));
  return TRUE;
}

// Off-origin navigations are refused; a link the user followed to the web, mail or phone is
// handed to the opener plugin instead.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* page = static_cast<WebPage*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_url(target) || target.substr(0, 6) == "about:")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  const bool followed = webkit_navigation_action_is_user_gesture(action) &&
                        (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                         webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED);
  Shell& shell = page->shell();
  if (followed && opener_url_in_scope(target)) {
    for (const auto& plugin : shell.plugins()) {
      if (plugin->name() != "opener") continue;
      PluginCall call{"open_url", Json{{"url", std::string(target)}}, shell.shared_from_this(), page->label(), view,
                      Reply()};
      plugin->invoke(call);
    }
  }
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
}

// A crashed web process leaves an empty, transparent window: load the page again.
gboolean on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_CRASHED) webkit_web_view_reload(view);
  return FALSE;
}

}  // namespace

bool is_app_url(std::string_view uri) {
  return uri.substr(0, kAppOrigin.size()) == kAppOrigin &&
         (uri.size() == kAppOrigin.size() || uri[kAppOrigin.size()] == '/');
}

WebPage::WebPage(Shell& shell, std::string label, bool focusable, WebKitWebView* process_of)
    : shell_(shell), label_(std::move(label)) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAppPages, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  add_script(bridge_script(shell.run_key(), label_, shell.options().automation, dev_endpoints()));
  for (const auto& plugin : shell.plugins()) {
    if (auto source = plugin->page_script(); !source.empty()) add_script(source);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), this);

  const bool automated = shell.options().automation && label_ == "main";
  if (process_of) {
    // Settings of its own keep its acceleration policy apart from the other view's.
    WebKitSettings* settings = webkit_settings_new();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", process_of, "settings", settings,
                                         "user-content-manager", content, "is-controlled-by-automation", automated,
                                         nullptr));
    g_object_unref(settings);
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context(),
                                         "user-content-manager", content, "is-controlled-by-automation", automated,
                                         nullptr));
  }
  g_object_unref(content);
  g_signal_connect(view_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<WebPage*>(data)->view_ = nullptr;
                   }),
                   this);

  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
#ifdef LUMARET_DEV_BUILD
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  gtk_widget_set_can_focus(GTK_WIDGET(view_), focusable);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), &loaded_);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_terminated), nullptr);
}

WebPage::~WebPage() = default;

GtkWidget* WebPage::widget() const { return GTK_WIDGET(view_); }

void WebPage::composite_on_gpu(bool on) {
  if (!view_) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                   on ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND
                                                      : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void WebPage::load(std::string_view path) {
  requested_ = true;
  if (view_) webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/" + std::string(path)).c_str());
}

void WebPage::dispatch(std::string_view event, const OrderedJson& payload) {
  if (!view_) return;
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri || !is_app_url(uri)) return;
  const std::string script = event_script(event, payload);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace lumaret::shell
