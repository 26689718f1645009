#include "shell/bridge_script.h"

#include "base/json.h"

namespace lumaret::shell {
namespace {

// Placeholders: @KEY@, @LABEL@, @AUTOMATION@, @HANDLER@, @DISPATCH@ (all JSON literals).
constexpr std::string_view kTemplate = R"JS((() => {
  "use strict";
  const handler = window.webkit.messageHandlers[@HANDLER@];
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();

  const toBase64 = (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };

  const invoke = (name, args) => {
    const message = { key: @KEY@, name: String(name) };
    if (args instanceof ArrayBuffer) message.bytes = toBase64(new Uint8Array(args));
    else if (ArrayBuffer.isView(args)) {
      message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else message.args = args === undefined ? {} : args;
    return post(message).then((answer) => {
      if (answer && answer.ok === true) return answer.value;
      throw answer && answer.ok === false ? answer.error : "The call got no answer.";
    });
  };

  const listen = (event, fn) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (payload) => fn(payload);
    listeners.get(name).add(entry);
    return () => { listeners.get(name)?.delete(entry); };
  };

  const dispatch = (event, payload) => {
    for (const fn of [...(listeners.get(event) ?? [])]) {
      try { fn(payload); } catch (error) { console.error(error); }
    }
  };

  // Window drag regions: a press on an element marked data-drag-region moves the window;
  // a second press of a double click toggles maximize.
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute("data-drag-region")) return;
    e.preventDefault();
    invoke(e.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging")
      .catch(() => {});
  });

  const fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, @DISPATCH@, { value: dispatch, ...fixed });
  Object.defineProperty(window, "__LUMARET__", {
    value: Object.freeze({ label: @LABEL@, automation: @AUTOMATION@, invoke, listen }),
    ...fixed,
  });
})();
)JS";

void replace_all(std::string& text, std::string_view what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

std::string bridge_script(std::string_view key, std::string_view label, bool automation) {
  std::string script(kTemplate);
  replace_all(script, "@KEY@", Json(std::string(key)).dump());
  replace_all(script, "@LABEL@", Json(std::string(label)).dump());
  replace_all(script, "@AUTOMATION@", automation ? "true" : "false");
  replace_all(script, "@HANDLER@", Json(kMessageHandler).dump());
  replace_all(script, "@DISPATCH@", Json(kDispatchFunction).dump());
  return script;
}

std::string event_script(std::string_view event, const Json& payload) {
  // Text that is not UTF-8 is replaced rather than refused: an event is never lost for it.
  const auto text = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
  return "window." + std::string(kDispatchFunction) + "?.(" + text(Json(std::string(event))) + ", " +
         text(payload) + ");";
}

}  // namespace lumaret::shell
