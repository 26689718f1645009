/*
 * Carries out window commands from the page on the window that sent them. invoke finds that window
 * by its label, then runs through one chain of command names: queries return their value at once
 * through answer, actions fall through to the shared resolve at the end, and refusals return
 * early. The order of the chain matters, because a branch in its middle turns away windows that
 * are not toplevels.
 */
#include <string>

#include "shell/core/core_plugins.h"
#include "shell/host_window.h"
#include "shell/shell.h"

namespace lumaret::shell {
namespace {

// The nested pairs make a JSON object, not an array, because each begins with a text: 800 by 600
// gives {"width":800,"height":600}.
Json size_of(const Rect& r) { return {{"width", r.width}, {"height", r.height}}; }
Json position_of(int x, int y) { return {{"x", x}, {"y", y}}; }

// Window operations act on the calling window. The mini player's layer is not a toplevel:
// only showing, hiding and the queries apply to it.
class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(Shell& shell) : shell_(shell) {}
  std::string_view name() const override { return "window"; }

  bool invoke(PluginCall& call) override {
    auto window = shell_.host_window(call.window);
    // The label is looked up anew for each call, so a call from a window that no longer exists is
    // refused before w is bound.
    if (!window) {
      call.reply.reject("The window " + call.window + " is gone.");
      return true;
    }
    HostWindow& w = *window;
    const std::string& c = call.command;
    const bool top = w.is_toplevel();
    if (c == "show") {
      w.show(top);
    } else if (c == "set_focus") {
      w.focus();
    } else if (c == "close") {
      w.close();
    } else if (c == "is_visible") {
      return answer(call, w.is_visible());
    } else if (c == "is_maximized") {
      return answer(call, w.is_maximized());
    } else if (c == "is_minimized") {
      return answer(call, w.is_minimized());
    } else if (c == "is_fullscreen") {
      return answer(call, w.is_fullscreen());
    } else if (c == "is_focused") {
      return answer(call, w.is_focused());
    } else if (c == "inner_size") {
      return answer(call, size_of(w.client_rect()));
    } else if (c == "outer_size") {
      return answer(call, size_of(w.outer_rect()));
    } else if (c == "inner_position") {
      const Rect r = w.client_rect();
      return answer(call, position_of(r.x, r.y));
    } else if (c == "outer_position") {
      const Point p = w.outer_position();
      return answer(call, position_of(p.x, p.y));
    } else if (c == "scale_factor") {
      return answer(call, w.scale_factor());
    } else if (c == "title") {
      return answer(call, w.title());
    } else if (!top) {
      // Branches above this one serve both kinds of window. Those below are reached only by a
      // toplevel, so a new command that the mini player should support belongs above.
      call.reply.reject("window." + c + " is not supported");
      return true;
    } else if (c == "minimize") {
      w.minimize();
    } else if (c == "maximize") {
      w.maximize();
    } else if (c == "unmaximize") {
      w.unmaximize();
    } else if (c == "toggle_maximize" || c == "internal_toggle_maximize") {
      // Both names do the same; the bridge script sends the internal one on the second press of a
      // double click in a drag region.
      w.is_maximized() ? w.unmaximize() : w.maximize();
    } else if (c == "set_title") {
      auto value = call.args.find("value");
      if (value == call.args.end() || !value->is_string()) {
        call.reply.reject("window.set_title needs a text value");
        return true;
      }
      w.set_title(value->get<std::string>());
    } else if (c == "set_fullscreen") {
      auto value = call.args.find("value");
      if (value == call.args.end() || !value->is_boolean()) {
        call.reply.reject("window.set_fullscreen needs a boolean value");
        return true;
      }
      // The callback may run after invoke has returned, when the call may be gone, so it holds its
      // own copies of the reply and the wanted state.
      Reply reply = call.reply;
      const bool want = value->get<bool>();
      w.set_fullscreen(want, [reply, want](bool done) mutable {
        if (done) {
          reply.resolve();
        } else {
          reply.reject(want ? "The window did not enter full screen." : "The window did not leave full screen.");
        }
      });
      // Leaves without the shared resolve below, which would report success before the window has
      // changed and answer the call a second time.
      return true;
    } else if (c == "start_dragging") {
      if (!w.start_dragging()) {
        call.reply.reject("The window can be dragged only while a mouse button is held on it.");
        return true;
      }
    } else {
      // A grant does not mean support: "theme" is in the grant table, yet ends here.
      call.reply.reject("window." + c + " is not supported");
      return true;
    }
    call.reply.resolve();
    return true;
  }

 private:
  // Gives the query's value to the reply and returns true, so a branch can answer and leave in one
  // statement without reaching the empty resolve at the end.
  static bool answer(PluginCall& call, Json value) {
    call.reply.resolve(std::move(value));
    return true;
  }
  Shell& shell_;
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin(Shell& shell) { return std::make_unique<WindowPlugin>(shell); }

}  // namespace lumaret::shell
