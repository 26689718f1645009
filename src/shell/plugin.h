#pragma once
// A shell plugin: a named group of "plugin:<name>|<command>" calls from the pages, with an
// optional script for every page and hooks into the shell's life.
#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/reply.h"
#include "base/shell_app.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lumaret::shell {

struct PluginCall {
  std::string command;  // the part after "|"
  Json args;            // an object
  std::shared_ptr<ShellApp> app;
  std::string window;  // the calling window's label
  WebKitWebView* view = nullptr;
  Reply reply;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Answers the call now or later; gives false, unanswered, for a command it does not have.
  // Runs on the UI thread: anything slow goes to the runtime.
  virtual bool invoke(PluginCall& call) = 0;
  // Script added to every app page at document start, after the bridge script.
  virtual std::string page_script() const { return {}; }
  // A web view of the shell was created (UI thread).
  virtual void on_web_view(WebKitWebView* view, std::string_view label) {}
  // The event loop is ending (UI thread).
  virtual void on_exit() {}
};

}  // namespace lumaret::shell
