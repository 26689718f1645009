/*
 * Builds two pieces of JavaScript text: the bridge, with the run's values filled in as literals,
 * and a one-line call that delivers an event. In the page, invoke checks and copies the arguments,
 * posts them with the key to the message handler and unwraps the answer, while listen stores
 * callbacks in a map that dispatch reads. The text from event_script calls that dispatch function,
 * so it has an effect only in a document where the bridge script has already run.
 */
#include "shell/bridge_script.h"

#include "base/json.h"

namespace lumaret::shell {
namespace {

// Placeholders: @KEY@, @LABEL@, @AUTOMATION@, @ENDPOINTS@, @HANDLER@, @DISPATCH@, @MAX_NESTING@ (all JSON literals).
constexpr std::string_view kTemplate = R"JS((() => {
  "use strict";
  const handler = window.webkit.messageHandlers[@HANDLER@];
  const post = handler.postMessage.bind(handler);
  // The run's key lives in this closure only: no function's source and no object of the page
  // holds it, and messages are built as literals, so no setter of the page ever sees one.
  const runKey = @KEY@;
  const maxNesting = @MAX_NESTING@;
  const listeners = new Map();
  // Built-ins as they were before any script of the page ran.
  const { isArray } = Array;
  const { getPrototypeOf, keys: ownKeys, defineProperty, freeze } = Object;
  const plainProto = Object.prototype;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const fromCharCode = String.fromCharCode;
  const encode = btoa;
  const { isView } = ArrayBuffer;
  const finite = Number.isFinite;
  const Bytes = Uint8Array;
  const Buffer = ArrayBuffer;
  const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

  const toBase64 = (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return encode(text);
  };

  class Refusal {
    constructor(why) { this.why = why; }
  }
  const checkText = (text) => {
    if (loneSurrogate.test(text)) throw new Refusal("a text holds a lone surrogate");
    return text;
  };

  // A data-only copy of the arguments, made without recursion so that the nesting is checked
  // before anything deep is copied; JSON's own rules for undefined and non-finite numbers.
  const carry = (root) => {
    const top = {};
    const work = [{ value: root, into: top, key: "value", depth: 1, up: null }];
    while (work.length > 0) {
      const { value, into, key, depth, up } = work.pop();
      let copy;
      switch (typeof value) {
        case "string": copy = checkText(value); break;
        case "number": copy = finite(value) ? value : null; break;
        case "boolean": copy = value; break;
        case "undefined": copy = isArray(into) ? null : undefined; break;
        case "object": {
          if (value === null) { copy = null; break; }
          if (depth > maxNesting) throw new Refusal("they are nested more than " + maxNesting + " levels deep");
          for (let p = up; p !== null; p = p.up) {
            if (p.value === value) throw new Refusal("an object holds itself");
          }
          const array = isArray(value);
          if (!array) {
            const proto = getPrototypeOf(value);
            if (proto !== plainProto && proto !== null) throw new Refusal("only plain objects, arrays, texts, numbers, true, false and null can be sent");
          }
          copy = array ? [] : {};
          const frame = { value, up };
          const names = array ? null : ownKeys(value);
          for (let i = (array ? value.length : names.length) - 1; i >= 0; i--) {
            const name = array ? i : checkText(names[i]);
            work.push({ value: value[name], into: copy, key: name, depth: depth + 1, up: frame });
          }
          break;
        }
        default: throw new Refusal("a " + typeof value + " cannot be sent");
      }
      if (copy !== undefined) defineProperty(into, key, { value: copy, enumerable: true, writable: true, configurable: true });
    }
    return top.value;
  };

  const describe = (error) => {
    try { return toText(error); } catch { return "an error"; }
  };

  // Settles exactly once: with the command's answer, or with a text saying what failed.
  const invoke = async (name, args) => {
    let command, message;
    try {
      command = checkText(toText(name));
      if (args instanceof Buffer) message = { key: runKey, name: command, bytes: toBase64(new Bytes(args)) };
      else if (isView(args)) {
        message = { key: runKey, name: command, bytes: toBase64(new Bytes(args.buffer, args.byteOffset, args.byteLength)) };
      } else message = { key: runKey, name: command, args: args === undefined ? "{}" : stringify(carry(args)) ?? "null" };
    } catch (error) {
      const why = error instanceof Refusal ? error.why : "reading them failed (" + describe(error) + ")";
      throw "The arguments of " + (command ?? "the call") + " cannot be sent: " + why + ".";
    }
    // The envelope comes as JSON text: WebKit would not keep the order of an object's keys.
    const raw = await post(message);
    const answer = typeof raw === "string" ? parse(raw) : raw;
    if (answer && answer.ok === true) return answer.value;
    throw answer && answer.ok === false ? answer.error : "The call got no answer.";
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
  defineProperty(window, @DISPATCH@, { value: dispatch, ...fixed });
  defineProperty(window, "__LUMARET__", {
    value: freeze({ label: @LABEL@, automation: @AUTOMATION@, endpoints: @ENDPOINTS@, invoke, listen }),
    ...fixed,
  });
})();
)JS";

// Works in place, from left to right. The searched text must not be empty, since an empty text is
// found at every position and the loop would not end. With "x@KEY@y" and a replacement of three
// characters, the match at 1 is replaced and the search resumes at 4, on the "y".
void replace_all(std::string& text, std::string_view what, const std::string& with) {
  // Resuming behind the inserted text keeps a replacement that itself contains the searched text
  // from being replaced over and over.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

// Fills a fresh copy of the template, one placeholder at a time. Later passes also run over text
// inserted earlier, so key and label must not contain a placeholder that is still to come, such as
// "@ENDPOINTS@". Both must be valid UTF-8 as well, because a plain dump() throws on anything else.
std::string bridge_script(std::string_view key, std::string_view label, bool automation,
                          const std::optional<std::string>& endpoints) {
  std::string script(kTemplate);
  // dump() adds the quotes and escapes the content, so a quote or backslash in the key stays part
  // of the string literal instead of ending it.
  replace_all(script, "@KEY@", Json(std::string(key)).dump());
  replace_all(script, "@LABEL@", Json(std::string(label)).dump());
  // Written without quotes: the quoted text "false" would count as true in a JavaScript condition.
  replace_all(script, "@AUTOMATION@", automation ? "true" : "false");
  // The script takes postMessage from this handler in its first statements. If no handler is
  // registered under the name, it throws there and defines neither of its globals.
  replace_all(script, "@HANDLER@", Json(kMessageHandler).dump());
  // The property is neither writable nor configurable, so page code cannot replace the function,
  // and a second run of the script in the same window would throw at this definition.
  replace_all(script, "@DISPATCH@", Json(kDispatchFunction).dump());
  // The arguments object itself is level 1, so with a limit of 128 an object or array at level 128
  // passes and one at level 129 is refused before its members are read. Texts and numbers inside
  // the deepest allowed object do not count as a level.
  replace_all(script, "@MAX_NESTING@", std::to_string(kMaxArgumentNesting));
  // Last, so no placeholder inside outside text is replaced. Text from the environment may not
  // be UTF-8; the page reads what survives.
  replace_all(script, "@ENDPOINTS@",
              endpoints ? Json(*endpoints).dump(-1, ' ', false, Json::error_handler_t::replace) : "null");
  return script;
}

// Name and payload are both written as JSON, which the page reads as literals: event "log" with
// payload {"n":1} gives window.__lumaretDispatch?.("log", {"n":1}); in the page. There dispatch
// goes through a snapshot of the listeners, so one may unsubscribe during the call, and an
// exception from one is logged without keeping the event from the next.
std::string event_script(std::string_view event, const OrderedJson& payload) {
  // Text that is not UTF-8 is replaced rather than refused: an event is never lost for it.
  const auto text = [](const OrderedJson& v) { return v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace); };
  // The "?." skips the call when the function is not defined, so an event sent to a document
  // without the bridge is dropped without an error.
  return "window." + std::string(kDispatchFunction) + "?.(" + text(OrderedJson(std::string(event))) + ", " +
         text(payload) + ");";
}

}  // namespace lumaret::shell
