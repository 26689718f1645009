/*
 * Sends a page's events on through the shell, either with emit or to one named window with
 * emit_to. invoke checks the arguments before the shell is called and resolves the call
 * afterwards; for an unknown command it returns false and leaves the reply unused.
 */
#include "shell/core/core_plugins.h"
#include "shell/shell.h"

namespace lumaret::shell {
namespace {

// Page-to-page events. Subscriptions live in the page's bridge script, so listen and
// unlisten only acknowledge.
class EventPlugin final : public Plugin {
 public:
  explicit EventPlugin(Shell& shell) : shell_(shell) {}
  std::string_view name() const override { return "event"; }

  bool invoke(PluginCall& call) override {
    const std::string& c = call.command;
    if (c == "listen" || c == "unlisten") {
      call.reply.resolve();
      return true;
    }
    if (c != "emit" && c != "emit_to") return false;
    auto event = call.args.find("event");
    // find() gives end() for arguments that are no object, so value() below, which throws on
    // those, is reached only with an object.
    if (event == call.args.end() || !event->is_string() || event->get_ref<const std::string&>().empty()) {
      call.reply.reject("event." + c + " needs an event name");
      return true;
    }
    // An event sent without a payload carries null.
    const Json payload = call.args.value("payload", Json());
    if (c == "emit") {
      shell_.emit(event->get<std::string>(), payload);
      call.reply.resolve();
      return true;
    }
    // The target is a window label, or an object that carries one.
    std::string target;
    // "mini" and {"label": "mini"} both give "mini". A missing target or one of another form
    // leaves the text empty and is refused below.
    if (auto t = call.args.find("target"); t != call.args.end()) {
      if (t->is_string()) target = t->get<std::string>();
      if (t->is_object() && t->contains("label") && (*t)["label"].is_string()) target = (*t)["label"];
    }
    if (target.empty()) {
      call.reply.reject("event.emit_to needs a target window");
      return true;
    }
    shell_.emit_to(target, event->get<std::string>(), payload);
    call.reply.resolve();
    return true;
  }

 private:
  Shell& shell_;
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin(Shell& shell) { return std::make_unique<EventPlugin>(shell); }

}  // namespace lumaret::shell
